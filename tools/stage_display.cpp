/*
 * Keeps one progress line on standard error, redrawn in place: each call goes back to the line's
 * start and erases it first, so a shorter text leaves nothing of a longer one.
 */
#include "stage_display.h"

#include <unistd.h>

#include <cstdio>

namespace zarnex::tool {

namespace {

double SecondsSince(client::Clock::time_point start) {
    return std::chrono::duration<double>(client::Clock::now() - start).count();
}

}  // namespace

// The start is never reset, so every time shown counts from construction, not from the previous
// stage.
StageDisplay::StageDisplay() : terminal_(isatty(STDERR_FILENO) != 0), start_(client::Clock::now()) {}

void StageDisplay::Show(const std::string &stage) const {
    if (terminal_) std::fprintf(stderr, "\r\033[K%s... %.1f s", stage.c_str(), SecondsSince(start_));
}

void StageDisplay::Done(const std::string &what) const {
    if (terminal_) std::fprintf(stderr, "\r\033[K%s: done after %.1f s\n", what.c_str(), SecondsSince(start_));
}

void StageDisplay::Clear() const {
    if (terminal_) std::fputs("\r\033[K", stderr);
}

}  // namespace zarnex::tool
