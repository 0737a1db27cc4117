#pragma once
// greet.dll: the example application's DLL, loaded by hello.exe at start-up.
#ifdef GREET_BUILDING_DLL
#define GREET_API __declspec(dllexport)
#else
#define GREET_API __declspec(dllimport)
#endif

// Writes "<greeting>, <name>!" into `out` (`capacity` wide characters, always terminated).
extern "C" GREET_API void greet(const wchar_t* greeting, const wchar_t* name, wchar_t* out, int capacity);
