/*
 * Takes a failed ClearCommError for a lost line; the flags and status it fetches go unused.
 */
#include "client/line_watch.h"

#include <windows.h>

namespace zarnex::client {

bool LineGone(int32_t port) {
    if (port == -1) return false;
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(LongToHandle(port), &errors, &status) == 0;
}

}  // namespace zarnex::client
