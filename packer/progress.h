#pragma once
// A one-line progress display on standard error for long packs, redrawn at most ten times a second.

#include <chrono>
#include <cstdint>

class Progress {
  public:
    Progress(bool enabled, uint64_t totalEntries, uint64_t totalBytes);
    void advanceBytes(uint64_t bytes, uint64_t compressedSoFar);
    void finishEntry(uint64_t compressedSoFar);
    void clear();

  private:
    void draw(uint64_t compressedSoFar, bool force);

    bool enabled_;
    uint64_t totalEntries_;
    uint64_t totalBytes_;
    uint64_t entriesDone_ = 0;
    uint64_t bytesDone_ = 0;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastDraw_;
};
