#include "groups.h"

namespace zarnex::wintest {

bool AwaitReached(const Exports &zarn, int32_t port, int polls) {
    // Each poll is one status exchange of at least 255 ms, so the bound is a
    // count of exchanges, not a clock.
    for (int poll = 0; poll < polls; ++poll) {
        if (zarn.PositionReached(port, 1) == 1) return true;
    }
    return false;
}

}  // namespace zarnex::wintest
