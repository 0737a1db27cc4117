/*
 * Ends the process on a failure, with at most one line of text. Fixed messages go to standard
 * output, those that name a path or template to standard error. Two of the functions exit with
 * kFailureExitStatus; a failed expansion and an overflow abort instead, which runs no atexit
 * handlers.
 */
#include "launcher/failure.h"

#include <cstdio>
#include <cstdlib>

#include "launcher/launcher_state.h"

const char kMessageRegisterHandler[] = "Error, failed to register signal handler.";
const char kMessageMissingHeader[] = "Error, couldn't find attached data header.";
const char kMessageAllocateMemory[] = "Error, couldn't allocate memory.";
const char kMessageDecodeData[] = "Error, couldn't decode attached data.";
const char kMessageUnpackFile[] = "Error, couldn't unpack file to target path.";
const char kMessageLaunchChild[] = "Error, couldn't launch child";

static const char kFormatOpenForWriting[] = "Error, failed to open '%ls' for writing.\n";
static const char kFormatTemplateExpansion[] = "Error, couldn't runtime expand spec '%ls'.\n";

// Unbuffered, so that text written just before abort() isn't left in a buffer.
void prepareStandardStreams() { setvbuf(stderr, nullptr, _IONBF, 0); }

void reportFailure(const char* message) {
    // puts adds the newline that these messages lack.
    puts(message);
    exit(kFailureExitStatus);
}

void failOpenForWriting() {
    fprintf(stderr, kFormatOpenForWriting, targetPath);
    exit(kFailureExitStatus);
}

void failTemplateExpansion(const wchar_t* templateText) {
    fprintf(stderr, kFormatTemplateExpansion, templateText);
    abort();
}

void capacityOverflow() { abort(); }
