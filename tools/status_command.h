// status: whether the position is reached and a homing run is active, as the
// controller answers; the demo shows it too.
#pragma once

#include "session.h"

namespace zarnex::tool {

void Status(Session &session);

}  // namespace zarnex::tool
