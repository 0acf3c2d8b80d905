/*
 * Binds the library's exports to one port and node; the watched form wraps those callables so that
 * queries are also timed and recorded.
 */
#include "client/controller.h"

#include "client/hearing.h"
#include "client/line_watch.h"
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
        {},
        nullptr,
    };
}

// Only queries are recorded: `moveTo` and `startHoming` pass through as they are, so a command
// sent never counts as hearing the controller.
Controller Watched(int32_t port, uint16_t node, const Pacing &pacing, Hearing &hearing) {
    Controller watched = Listening(LibraryController(port, node), pacing, hearing);
    watched.lineGone = [port] { return LineGone(port); };
    watched.hearing = &hearing;
    return watched;
}

// `lineGone` is empty when unwatched, and calling an empty std::function would throw.
bool Gone(const Controller &controller) { return controller.lineGone && controller.lineGone(); }

}  // namespace zarnex::client
