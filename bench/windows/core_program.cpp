#include "bench/windows/core_program.h"

#include <cstdio>
#include <cstdlib>

const TemplateTexts kBenchTexts = {L"Tarvos Bench", L"Tarvos Bench Corpus", L"1.0.0.0"};

double secondsNow() {
    static LARGE_INTEGER frequency;
    // The frequency doesn't change while the system runs, so the first call's answer is kept.
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return double(count.QuadPart) / double(frequency.QuadPart);
}

void failOn(const wchar_t* program, const wchar_t* what, const wchar_t* path) {
    // Takes the thread's last error, so call this directly after the failed call, before another
    // can overwrite it.
    fwprintf(stderr, L"%ls: %ls %ls (error %lu)\n", program, what, path, GetLastError());
    exit(1);
}

PayloadBlob mapContainer(const wchar_t* program, const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) failOn(program, L"can't open", path);
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) failOn(program, L"can't size", path);
    // Zero for both size halves means the whole file; an empty file can't be mapped and fails
    // here.
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) failOn(program, L"can't map", path);
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) failOn(program, L"can't map", path);
    // The view keeps the file's data mapped after both handles are closed.
    CloseHandle(mapping);
    CloseHandle(file);
    return PayloadBlob{static_cast<const unsigned char*>(view), static_cast<uint64_t>(size.QuadPart)};
}
