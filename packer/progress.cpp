/*
 * Keeps one status line up to date by overwriting it in place. Both kinds of news are stored first
 * and then drawn, so news that comes too soon after the last drawing isn't lost but appears with
 * the next one. The width on show links drawing and clearing; when disabled it stays 0, and
 * nothing is written.
 */
#include "packer/progress.h"

#include <algorithm>

Progress::Progress(bool enabled, uint64_t totalEntries, uint64_t streamBytes, FILE* out,
                   std::chrono::milliseconds interval)
    : enabled_(enabled),
      out_(out),
      interval_(interval),
      totalEntries_(totalEntries),
      streamBytes_(streamBytes),
      started_(std::chrono::steady_clock::now()),
      lastDraw_(started_ - interval) {}

Progress::~Progress() {
    clear();
}

void Progress::finishEntry() {
    ++entriesDone_;
    draw();
}

void Progress::update(const CompressionProgress& state) {
    state_ = state;
    draw();
}

void Progress::draw() {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < interval_) return;
    lastDraw_ = now;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - started_).count();
    const double mib = 1024.0 * 1024.0;
    // Capped so that the line can't show more than 100 percent.
    const uint64_t compressed = std::min(state_.compressed, streamBytes_);
    const unsigned percent =
        streamBytes_ == 0 ? 100u : static_cast<unsigned>(100 * compressed / streamBytes_);
    // Kept under 80 columns: a line that wraps can't be redrawn in place.
    char line[160];
    int width = snprintf(
        line, sizeof line, "  %llu/%llu files  compressed %.1f/%.1f MiB %3u%%  out %.1f MiB  %lld:%02lld",
        static_cast<unsigned long long>(entriesDone_), static_cast<unsigned long long>(totalEntries_),
        double(compressed) / mib, double(streamBytes_) / mib, percent, double(state_.produced) / mib,
        static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
    if (width < 0) return;
    // snprintf returns the length it wanted to write, which can exceed what fits in the buffer.
    width = std::min(width, static_cast<int>(sizeof line) - 1);
    // Spaces over whatever is left of a longer line before.
    fprintf(out_, "\r%s%*s", line, std::max(0, drawnWidth_ - width), "");
    fflush(out_);
    // Keeps the widest line so far, so clear() blanks everything drawn.
    drawnWidth_ = std::max(width, drawnWidth_);
}

void Progress::clear() {
    if (drawnWidth_ == 0) return;
    fprintf(out_, "\r%*s\r", drawnWidth_, "");
    fflush(out_);
    drawnWidth_ = 0;
}
