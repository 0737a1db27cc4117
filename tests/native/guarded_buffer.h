#pragma once
// A wide buffer with one canary unit right behind its capacity, and the means to check that canary in a
// process that ends through capacityOverflow(): a bounded write must abort before it reaches the canary,
// and AddressSanitizer can't see an overrun that stays inside one allocation.

#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

constexpr wchar_t kCanaryUnit = 0xC0DE;

// Exit statuses of a death test's child that aborted, telling whether the canary was still intact.
constexpr int kAbortedWithCanaryIntact = 70;
constexpr int kAbortedWithCanaryOverwritten = 71;

class GuardedBuffer {
  public:
    explicit GuardedBuffer(size_t capacity) : units_(capacity + 1, L'#') { units_[capacity] = kCanaryUnit; }

    wchar_t* data() { return units_.data(); }
    size_t capacity() const { return units_.size() - 1; }
    bool canaryIntact() const { return units_.back() == kCanaryUnit; }
    const wchar_t* canary() const { return &units_.back(); }
    // The text up to the first terminator within the capacity.
    std::wstring text() const { return std::wstring(units_.data()); }

  private:
    std::vector<wchar_t> units_;
};

namespace guarded_buffer_detail {
inline const volatile wchar_t* watchedCanary = nullptr;

inline void reportCanaryOnAbort(int) {
    _exit(*watchedCanary == kCanaryUnit ? kAbortedWithCanaryIntact : kAbortedWithCanaryOverwritten);
}
}  // namespace guarded_buffer_detail

// Turns the abort of capacityOverflow() into an exit status that says whether `buffer`'s canary survived.
inline void watchCanaryOnAbort(const GuardedBuffer& buffer) {
    guarded_buffer_detail::watchedCanary = buffer.canary();
    std::signal(SIGABRT, guarded_buffer_detail::reportCanaryOnAbort);
}

// Expects `statement` to end in capacityOverflow() with the canary of `buffer` untouched.
#define EXPECT_OVERFLOW_ABORT(buffer, statement) \
    EXPECT_EXIT(                                 \
        {                                        \
            watchCanaryOnAbort(buffer);          \
            statement;                           \
        },                                       \
        ::testing::ExitedWithCode(kAbortedWithCanaryIntact), "")
