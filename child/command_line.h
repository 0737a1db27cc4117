#pragma once
// Joining arguments into a Windows command line that CommandLineToArgvW and the C runtime split back
// into the same arguments. Platform-free.

#include <cstddef>

// Appends `argument` at `length` in `commandLine` (`capacity` units), in double quotes when it holds a
// space, tab, line feed, vertical tab or double quote. An empty argument appends nothing.
// @return the new length. Overflow ends in capacityOverflow().
size_t appendArgument(wchar_t* commandLine, size_t capacity, size_t length, const wchar_t* argument);

// Joins `count` arguments with one space between them into `commandLine`. @return the length.
size_t joinArguments(wchar_t* commandLine, size_t capacity, const wchar_t* const* arguments, size_t count);
