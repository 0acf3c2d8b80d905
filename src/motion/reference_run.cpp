#include "motion/reference_run.h"

#include "link/command_exchange.h"
#include "platform/platform.h"

namespace zarnex {

int16_t StartHomingSequence(int32_t port, uint16_t node) {
    const CommandText text = ComposeCommand(CommandRow(CommandName::kHomingStart), node);
    if (SendCommand(port, text.text) != kSent) return -1;
    platform::SleepMs(kHomingStartMs);
    return 1;
}

}  // namespace zarnex
