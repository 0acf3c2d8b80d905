// What every command is given: how to reach the instrument and the stop
// control; and the exit status of a command that ends without a failure but
// not cleanly (convert with a value refused).
#pragma once

#include "connection.h"
#include "stop.h"

namespace zarnex::tool {

struct ToolContext {
    Connection connection;
    StopControl &stop;
    int status = 0;
};

}  // namespace zarnex::tool
