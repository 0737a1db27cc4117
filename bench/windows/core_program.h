#pragma once
// What the benchmark's programs that link the launcher's code (tarvos_core) share: the texts a
// launcher's settings give its templates, a clock, a failure line, and the container mapped as a
// launcher maps its own.
#include <windows.h>

#include "payload/payload_stream.h"
#include "templates/expand_template.h"

extern const TemplateTexts kBenchTexts;

// Seconds on the performance counter.
double secondsNow();

// Writes "<program>: <what> <path> (error <last error>)" to standard error and exits with status 1.
[[noreturn]] void failOn(const wchar_t* program, const wchar_t* what, const wchar_t* path);

// The file at `path`, mapped like the launcher's image maps its container: pages come in as the decoder
// reads them. Fails as failOn does.
PayloadBlob mapContainer(const wchar_t* program, const wchar_t* path);
