#pragma once
// The small window of a long start, for launchers made with kFeatureProgressWindow: once unpacking has
// lasted kProgressWindowDelayMilliseconds it shows the product, a line saying what is done and a bar.
// The line says "Checking <product>…" until the first file is written, "Unpacking <product>…" from
// then on. The bar follows the entries looked at while a start looks before it decodes, and the
// container's bytes consumed while it decodes. A shorter start shows nothing, starts no thread and
// loads none of the system's window libraries. The window runs on a thread of its own; the observer's calls
// are the main thread's, and what they cost it is a look at the clock and the bar's position.

#include "payload/unpack_observer.h"

constexpr unsigned kProgressWindowDelayMilliseconds = 500;

// The window's observer of the unpacking of `product`: it starts the clock once the unpacking begins,
// follows the entries looked at and the container's bytes consumed, and at the end closes the window, if
// one appeared, waiting until it has gone: before the application starts.
UnpackObserver progressWindow(const wchar_t* product);
