#pragma once
// Where a template unpacks, as far as who else may write there. The launcher keeps a file whose CRC-32
// matches and creates its directories with the default security, so in a folder that others can write
// they can change what the application runs: a file with a forged checksum, a DLL beside the program,
// a link where an entry goes. Only the user's own folders keep them out; the command says so when a
// launcher is made elsewhere. Platform-free.

#include <string>

// Whose folder a template starts in.
enum class TemplateLocation {
    kUsersOwn,        // {CACHE_DIR} or {HOME}, alone or followed by a separator, and never left by ".."
    kTemporary,       // {TEMP}: the user's own unless TMP or TEMP names another folder
    kBesideLauncher,  // {PROGRAM}, {PROGRAM_BASE}, {PROGRAM_DIR}: wherever the launcher is
    kElsewhere,       // a fixed path, a relative one, anything else
};
TemplateLocation templateLocation(const std::u16string& templateText);

// The warning for a launcher whose template is not in the user's own folders, saying who else may
// change what it runs there (and, `removesUnused`, what removing old versions deletes there).
// @return false when there is nothing to warn about.
bool sharedLocationWarning(const std::u16string& templateText, bool removesUnused, std::string& line);
