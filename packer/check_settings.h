#pragma once
// Checks of a launcher's build settings, run when the launcher is configured: a setting that would
// make every start fail, or that the version resource can't hold, is refused with a reason.

#include <string>

// The launcher's template variables, "TEMP, PROGRAM, ...", in the order of its own table.
std::string templateVariableList();

// @return false with the reason in `why`.
bool checkTemplateSetting(const std::string& templateText, std::string& why);
bool checkVersionSetting(const std::string& version, std::string& why);
bool checkResourceText(const std::string& text, std::string& why);
bool checkIconFile(const std::string& path, std::string& why);
