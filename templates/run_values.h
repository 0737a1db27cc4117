#pragma once
// Per-run template values. {TIME}, {TIME_US} and {RANDOM} are computed on first use and stored in the
// environment, so that later expansions in this process and the child see the same text; {PID} reads
// TARVOS_ONEFILE_PARENT. Each function appends its text at `output`, the current end of an expansion
// with `roomLeft` units; text that doesn't fit ends in capacityOverflow().

#include <cstddef>

void appendProcessIdValue(wchar_t* output, size_t roomLeft);
void appendStartTimeValue(wchar_t* output, size_t roomLeft);
void appendMicrosecondValue(wchar_t* output, size_t roomLeft);
void appendRandomValue(wchar_t* output, size_t roomLeft);
