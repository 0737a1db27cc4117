#include "base/failure.h"

#include <cstdio>
#include <cstdlib>

#include "base/launcher_state.h"

static const char kFormatOpenForWriting[] = "Error, failed to open '%ls' for writing.\n";
static const char kFormatTemplateExpansion[] = "Error, couldn't runtime expand spec '%ls'.\n";

void prepareStandardStreams() { setvbuf(stderr, nullptr, _IONBF, 0); }

void reportFailure(const char* message) {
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
