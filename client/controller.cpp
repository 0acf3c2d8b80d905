#include "client/controller.h"

#include "zarnexlib.h"

namespace zarnex::client {

Controller LibraryController(int32_t port, uint16_t node) {
    return {
        [=](int32_t position) { return ZARN_SetPosition(port, node, position); },
        [=] { return ZARN_RunReferenceSequence(port, node); },
        [=] { return ZARN_GetPosition(port, node); },
        [=] { return ZARN_PositionReached(port, node) == 1; },
        [=] { return ZARN_HomingRunActive(port, node) == 1; },
        [=](const Table &table) { return ZARN_GetWavelength(port, node, table.data()); },
    };
}

}  // namespace zarnex::client
