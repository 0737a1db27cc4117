#include "packer/progress.h"

#include <cstdio>

Progress::Progress(bool enabled, uint64_t totalEntries, uint64_t totalBytes)
    : enabled_(enabled),
      totalEntries_(totalEntries),
      totalBytes_(totalBytes),
      started_(std::chrono::steady_clock::now()),
      lastDraw_(started_) {}

void Progress::advanceBytes(uint64_t bytes, uint64_t compressedSoFar) {
    bytesDone_ += bytes;
    draw(compressedSoFar, false);
}

void Progress::finishEntry(uint64_t compressedSoFar) {
    ++entriesDone_;
    draw(compressedSoFar, entriesDone_ == totalEntries_);
}

void Progress::draw(uint64_t compressedSoFar, bool force) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const double mib = 1024.0 * 1024.0;
    // The compressor works ahead of its output, so the ratio so far is only an estimate.
    const double ratio = bytesDone_ == 0 ? 0.0 : 100.0 * double(compressedSoFar) / double(bytesDone_);
    fprintf(stderr, "\r  %llu/%llu files  %.1f/%.1f MiB  %5.1f%%  %.1f MiB/s   ",
            static_cast<unsigned long long>(entriesDone_), static_cast<unsigned long long>(totalEntries_),
            double(bytesDone_) / mib, double(totalBytes_) / mib, ratio,
            seconds > 0 ? double(bytesDone_) / mib / seconds : 0.0);
    fflush(stderr);
    drawn_ = true;
}

void Progress::clear() {
    if (!drawn_) return;
    fprintf(stderr, "\r%80s\r", "");
    fflush(stderr);
}
