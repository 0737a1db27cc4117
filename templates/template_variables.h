#pragma once
// The variables a directory template may use, matched without regard to the case of ASCII letters.
// Platform-free, so that a template can also be checked when a launcher is built.

#include <cstddef>

enum class TemplateVariable {
    kUnknown,
    kTemp,
    kProgram,
    kProgramBase,
    kProgramDir,
    kHome,
    kCacheDir,
    kCompany,
    kProduct,
    kVersion,
    kFileVersion,
    kProductVersion,
    kPid,
    kTime,
    kTimeUs,
    kRandom,
};

// @return the upper-case name of the `index`-th known variable, or nullptr past the last one. The one
// list of names: the build's check and the tools' help read it from here.
const wchar_t* templateVariableName(size_t index);

// @return the variable named by the `length` units at `name`, or kUnknown.
TemplateVariable findTemplateVariable(const wchar_t* name, size_t length);

// Checks a template the way the launcher will read it. @return true when every name in braces is a known
// variable; otherwise false, with the unknown name's units (without braces) in `unknown`, cut to
// `capacity` - 1 units.
bool checkTemplateVariables(const wchar_t* templateText, wchar_t* unknown, size_t capacity);

// Whether the template's last component names a version or a run ({VERSION}, {FILE_VERSION},
// {PRODUCT_VERSION}, {PID}, {TIME}, {TIME_US} or {RANDOM}), so that the directories beside a launcher's
// own are those of its other versions or runs: what removing unused versions needs.
bool lastComponentTellsVersionsApart(const wchar_t* templateText);
