#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace zarnex::tool {

namespace {

constexpr int kBarWidth = 30;
// The longest time left that the bar shows as minutes and seconds; beyond
// it (a rate from a first point that took no time, a scan of days) the
// count would not fit the field, nor every integer.
constexpr double kLongestShownLeftS = 100.0 * 60.0 * 60.0;

}  // namespace

Progress::Progress(long total)
    : total_(total), shown_(isatty(STDERR_FILENO) != 0), start_(std::chrono::steady_clock::now()) {}

void Progress::Step(long done) {
    if (!shown_ || total_ <= 0) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double left = done > 0 ? elapsed / static_cast<double>(done) * static_cast<double>(total_ - done) : 0.0;
    const int filled = static_cast<int>(kBarWidth * done / total_);
    const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, '-');
    if (left < kLongestShownLeftS) {
        const long seconds = static_cast<long>(left + 0.5);
        std::fprintf(stderr, "\r[%s] %ld/%ld  %ld:%02ld left ", bar.c_str(), done, total_, seconds / 60, seconds % 60);
    } else {
        std::fprintf(stderr, "\r[%s] %ld/%ld  over %.0f h left ", bar.c_str(), done, total_, kLongestShownLeftS / 3600.0);
    }
    std::fflush(stderr);
    drawn_ = true;
}

Progress::~Progress() {
    if (!drawn_) return;
    std::fputs("\n", stderr);
    std::fflush(stderr);
}

void Progress::Clear() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace zarnex::tool
