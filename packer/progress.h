#pragma once
// A one-line progress display for long packs: files read, bytes of the record stream compressed of
// the total, the compressed size so far and the time taken, redrawn in place at most ten times a
// second. Going out of scope clears it, so a message or summary that follows starts on a clean line.

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "packer/container_writer.h"

class Progress {
  public:
    // Draws on `out` when `enabled` (the caller's choice: a terminal, not --quiet), first at the first
    // news, then at most once per `interval`; `streamBytes` is the whole record stream.
    Progress(bool enabled, uint64_t totalEntries, uint64_t streamBytes, FILE* out = stderr,
             std::chrono::milliseconds interval = std::chrono::milliseconds(100));
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // One more file read whole.
    void finishEntry();
    // The compressor's state after one of its steps.
    void update(const CompressionProgress& state);
    // Blanks the line drawn last, if any.
    void clear();

  private:
    void draw();

    bool enabled_;
    FILE* out_;
    std::chrono::milliseconds interval_;
    uint64_t totalEntries_;
    uint64_t streamBytes_;
    uint64_t entriesDone_ = 0;
    CompressionProgress state_;
    int drawnWidth_ = 0;  // of the line on show, 0 when none is
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastDraw_;
};
