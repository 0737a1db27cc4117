/*
 * One swprintf call bounded by capacity builds the greeting in the caller's buffer.
 */
#include "greet.h"

#include <cwchar>

void greet(const wchar_t* greeting, const wchar_t* name, wchar_t* out, int capacity) {
    swprintf(out, static_cast<size_t>(capacity), L"%ls, %ls!", greeting, name);
}
