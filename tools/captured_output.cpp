/*
 * Points file descriptor 1 at a temporary file and back again. Restore clears both members, so a
 * second call, as from the destructor, finds nothing left to undo.
 */
#include "captured_output.h"

#include <unistd.h>

namespace zarnex::tool {

CapturedStandardOutput::CapturedStandardOutput() {
    // What stdio holds for standard output belongs before the capture.
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    capture_ = std::tmpfile();
    if (saved_ >= 0 && capture_ != nullptr) dup2(fileno(capture_), STDOUT_FILENO);
}

std::string CapturedStandardOutput::Restore() {
    // Text still in stdio's buffer must reach the file before descriptor 1 is switched back.
    std::fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::string text;
    if (capture_ != nullptr) {
        std::rewind(capture_);
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture_)) > 0;) text.append(buffer, n);
        std::fclose(capture_);
        capture_ = nullptr;
    }
    return text;
}

}  // namespace zarnex::tool
