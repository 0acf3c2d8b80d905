/*
 * Only sends the start: 1 means the text went out, and HomingRunActive tells whether the run is
 * active.
 */
#include "motion/reference_run.h"

#include "link/command_exchange.h"

namespace zarnex {

namespace {

constexpr const Command &kHomingStart = CommandRow(CommandName::kHomingStart);

}  // namespace

int16_t StartHomingSequence(int32_t port, uint16_t node) {
    return RunCommand(port, kHomingStart, node) == kSent ? 1 : -1;
}

}  // namespace zarnex
