// The controller's command set as the library uses it, one row per command.
//
// A command is a line of text: the node number in decimal, the mnemonic, for
// the move its target position in decimal, and a carriage return. In a text
// below the first %d stands for the node number (0 to 65535) and a second one
// for the position (a signed 32-bit number), each written with no leading
// zeros or spaces and, for a negative position, a minus sign.
//
// A command with a reply capacity is a query: the exchange drops the input
// that waits (where the row says so), sends, pauses, and collects the reply
// into a buffer of that many bytes (RunQuery). One without is sent alone
// (SendCommand), and whatever the controller answers waits for the next
// query's discard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace zarnex {

enum class CommandName : uint8_t {
    kPosition,
    kStatus,
    kActualStatus,
    kVersion,
    kListing,
    kMove,
    kHomingStart,
};

enum class InputFirst : bool { kKept, kDiscarded };
enum class FailedSend : bool { kGoesOn, kEnds };

struct Command {
    CommandName name;
    const char *text;         // the format, as above
    InputFirst input;         // what becomes of the input waiting before the send
    FailedSend failedSend;    // whether a send that wrote nothing ends the command
    uint32_t pauseMs;         // after the send, before waiting for the reply
    uint32_t replyCapacity;   // bytes of the reply kept; 0: no reply is waited for
};

inline constexpr uint32_t kNoPause = 0;
inline constexpr uint32_t kNoReply = 0;

// The table. Pauses are in milliseconds, reply capacities in bytes. A failed
// send of a command without a reply ends it too: its sender answers -1.
// clang-format off
inline constexpr Command kCommands[] = {
    // name                      text            input first             failed send          pause     reply
    {CommandName::kPosition,     "%dPOS\r",      InputFirst::kDiscarded, FailedSend::kGoesOn, kNoPause, 20},
    {CommandName::kStatus,       "%dGST\r",      InputFirst::kDiscarded, FailedSend::kEnds,   30,       12},
    {CommandName::kActualStatus, "%dGAST\r",     InputFirst::kDiscarded, FailedSend::kEnds,   30,       12},
    {CommandName::kVersion,      "%dVER\r",      InputFirst::kDiscarded, FailedSend::kEnds,   100,      20},
    {CommandName::kListing,      "%dGPROGSEQ\r", InputFirst::kDiscarded, FailedSend::kEnds,   100,      8000},
    {CommandName::kMove,         "%dLA%d\rM\r",  InputFirst::kKept,      FailedSend::kEnds,   kNoPause, kNoReply},
    {CommandName::kHomingStart,  "%dGOHOSEQ\r",  InputFirst::kKept,      FailedSend::kEnds,   kNoPause, kNoReply},
};
// clang-format on

// The row of a command.
constexpr const Command &CommandRow(CommandName name) { return kCommands[static_cast<size_t>(name)]; }

// The longest text a format gives, in characters: the node number takes at
// most 5 and the position at most 11 ("-2147483648"). A format with any other
// conversion, or more than two, is no command and does not compile.
consteval uint32_t LongestText(const char *format) {
    constexpr uint32_t kWidest[] = {5, 11};
    uint32_t length = 0;
    uint32_t numbers = 0;
    for (const char *c = format; *c != '\0'; ++c) {
        if (*c != '%') {
            ++length;
            continue;
        }
        if (*++c != 'd' || numbers == std::size(kWidest)) throw "a command text takes %d for the node and the position only";
        length += kWidest[numbers++];
    }
    return length;
}

consteval uint32_t LongestCommandText() {
    uint32_t longest = 0;
    for (const Command &command : kCommands) {
        if (LongestText(command.text) > longest) longest = LongestText(command.text);
    }
    return longest;
}

// Room for every command text and its terminating zero.
inline constexpr uint32_t kCommandTextCapacity = LongestCommandText() + 1;

// A command's text, zero-terminated.
struct CommandText {
    char text[kCommandTextCapacity];
};

// The text of `command` for `node`, and `position` where the command has one.
CommandText ComposeCommand(const Command &command, uint16_t node, int32_t position = 0);

}  // namespace zarnex
