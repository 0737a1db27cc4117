#pragma once
// Failure reporting. A failure ends the process at once: exit status 2 after one line on a standard
// stream, or the runtime's abort for an exceeded capacity and a template that can't be expanded.
// Nothing is rolled back. Every message text is defined once, in failure_messages.cpp.

extern const char kMessageRegisterHandler[];
extern const char kMessageMissingHeader[];
extern const char kMessageAllocateMemory[];
extern const char kMessageDecodeData[];
extern const char kMessageUnpackFile[];
extern const char kMessageLaunchChild[];

// The formats of the failure operations below, filled in by the failure operations themselves, not by
// printf: "%s" stands for a text, "%ld" for the code in decimal. The one "%s" of the first two stands
// for a path or a template: wide text on a console, the process's ANSI code page on a pipe or a file.
extern const char kFormatOpenForWriting[];
extern const char kFormatTemplateExpansion[];
extern const char kFormatSystemError[];  // message, code, the system's text for the code
extern const char kNoSystemText[];       // the system's text when it has none

constexpr int kFailureExitStatus = 2;

// Writes `message` and a newline to standard output, as puts does, and exits with status 2.
[[noreturn]] void reportFailure(const char* message);

// describeSystemError(message, code), then exit with status 2.
[[noreturn]] void reportSystemFailure(const char* message, unsigned long code);

// Writes "<message> ([Error <code>] <system text>)" and a newline to standard error.
void describeSystemError(const char* message, unsigned long code);

// Names the current targetPath as the file that couldn't be opened for writing; exits with status 2.
[[noreturn]] void failOpenForWriting();

// Names the template that couldn't be expanded, then aborts.
[[noreturn]] void failTemplateExpansion(const wchar_t* templateText);

// Aborts without a message: a fixed capacity would have been exceeded.
[[noreturn]] void capacityOverflow();

// Makes standard error unbuffered, so that every line is out before an abnormal end.
void prepareStandardStreams();
