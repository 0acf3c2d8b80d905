// How the command exchange watches the input queue for a reply. All waiting
// is sleeping on the caller's thread for these fixed intervals. (How long a
// write may take is the platform's: platform::kWriteDeadlineMs.)
#pragma once

#include <cstdint>

namespace zarnex {

// The wait for a reply's first byte: at most this many polls of the input
// count, each followed by this sleep in milliseconds.
inline constexpr uint32_t kFirstBytePolls = 5;
inline constexpr uint32_t kFirstBytePollMs = 25;

// The wait for quiet input: a poll of the input count after every sleep of
// this many milliseconds, until two polls in a row see the same count.
inline constexpr uint32_t kQuietPollMs = 100;
// A controller that never stops sending must not keep the caller for good:
// after this many quiet polls (60 s) the reply is taken as it stands.
inline constexpr uint32_t kQuietPollLimit = 600;

}  // namespace zarnex
