// home: the controller's homing run, waited out and seen to happen; the demo
// runs it too.
#pragma once

#include "session.h"

namespace zarnex::tool {

// Runs the homing run and prints "homed, position P"; a Failure when it was
// never seen active or did not end within `timeoutS`.
void Home(Session &session, double timeoutS);

}  // namespace zarnex::tool
