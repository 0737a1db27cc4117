#pragma once
// Move-only owners for kernel handles and mapped views: whatever an operation opens is closed when the
// operation's scope ends, in reverse order of opening, on every path out of it.

#include <windows.h>

template <typename Traits>
class UniqueHandle {
  public:
    using Value = typename Traits::Value;
    UniqueHandle() = default;
    explicit UniqueHandle(Value value) : value_(value) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    Value get() const { return value_; }
    explicit operator bool() const { return value_ != Traits::invalid(); }
    Value release() {
        Value value = value_;
        value_ = Traits::invalid();
        return value;
    }
    void reset(Value value = Traits::invalid()) {
        if (value_ != Traits::invalid()) Traits::close(value_);
        value_ = value;
    }

  private:
    Value value_ = Traits::invalid();
};

// CreateFileW reports failure as INVALID_HANDLE_VALUE.
struct FileHandleTraits {
    using Value = HANDLE;
    static Value invalid() { return INVALID_HANDLE_VALUE; }
    static void close(Value value) { CloseHandle(value); }
};

// Mappings and processes report failure as NULL.
struct KernelHandleTraits {
    using Value = HANDLE;
    static Value invalid() { return nullptr; }
    static void close(Value value) { CloseHandle(value); }
};

struct MappedViewTraits {
    using Value = const void*;
    static Value invalid() { return nullptr; }
    static void close(Value value) { UnmapViewOfFile(value); }
};

// Directory searches end with FindClose, not CloseHandle.
struct SearchHandleTraits {
    using Value = HANDLE;
    static Value invalid() { return INVALID_HANDLE_VALUE; }
    static void close(Value value) { FindClose(value); }
};

using UniqueFile = UniqueHandle<FileHandleTraits>;
using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
using UniqueView = UniqueHandle<MappedViewTraits>;
using UniqueSearch = UniqueHandle<SearchHandleTraits>;
