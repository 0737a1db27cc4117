#pragma once
// The small window of a long start, for launchers made with kFeatureProgressWindow: once unpacking has
// lasted kProgressWindowDelayMilliseconds it shows the product, a line saying what is done and a bar.
// The line says "Checking <product>…" until the first file is written, "Unpacking <product>…" from
// then on. The bar follows the entries looked at while a start looks before it decodes, and the
// container's bytes consumed while it decodes. A shorter start shows nothing, starts no thread and
// loads none of the system's window libraries. The window runs on a thread of its own; these calls are
// the main thread's, and what they cost it is a look at the clock and the bar's position.

#include <cstdint>

constexpr unsigned kProgressWindowDelayMilliseconds = 500;

// Starts the clock and follows payloadStream's decoding from here on, for the unpacking of `product`.
void beginUnpackProgress(const wchar_t* product);

// A look between two entries: a container of many small files decodes little between them and spends
// its time creating files. Nothing when the setting is off or the window couldn't be shown.
void followUnpackProgress();

// A look after `done` of `count` entries were found in place by a start that looks before it decodes.
void followCheckProgress(uint32_t done, uint32_t count);

// Stops following the decoding and closes the window, if one appeared, waiting until it has gone:
// before the application starts.
void endUnpackProgress();
