// The controller's command set as the library uses it, one row per command.
//
// A command is a line of text: the node number in decimal, the mnemonic, for
// the move its target position in decimal, and a carriage return. In a text
// below the first %d stands for the node number (0 to 65535) and a second one
// for the position (a signed 32-bit number), each written with no leading
// zeros or spaces and, for a negative position, a minus sign.
//
// A command with a reply capacity is a query: the exchange drops the input
// that waits, sends, pauses, and collects the reply into a buffer of that
// many bytes (RunQuery). One without is sent alone (RunCommand), and whatever
// the controller answers waits for the next query's discard.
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

enum class FailedSend : bool { kGoesOn, kEnds };

struct Command {
    CommandName name;
    const char *text;         // the format, as above
    FailedSend failedSend;    // whether a send that wrote nothing ends the command
    uint32_t pauseBeforeMs;   // before anything is sent or discarded
    uint32_t pauseAfterMs;    // after the send, before anything else
    uint32_t replyCapacity;   // bytes of the reply kept; 0: no reply is waited for
};

inline constexpr uint32_t kNoPause = 0;
inline constexpr uint32_t kNoReply = 0;

// The table. Pauses are in milliseconds, reply capacities in bytes. A pause
// after a send is not made when the failed send ended the command. Why each
// pause is there:
//   status, 30 ms after: the controller's time to answer a status query; its
//     reply is there by then.
//   actual status, 100 ms before: it is asked in a loop while the controller
//     runs the homing, and the controller is left 100 ms of quiet before each
//     question.
//   version and listing, 100 ms after: the controller takes longer to gather
//     these replies than a status.
//   homing start, 50 ms after: the controller takes up the homing run before
//     it may be sent anything else.
// The position query has no pause: its first look for the reply comes at
// once. The move is answered, but nothing waits for that answer: the next
// query's discard drops it.
// clang-format off
inline constexpr Command kCommands[] = {
    // name                      text            failed send          before    after     reply
    {CommandName::kPosition,     "%dPOS\r",      FailedSend::kGoesOn, kNoPause, kNoPause, 20},
    {CommandName::kStatus,       "%dGST\r",      FailedSend::kEnds,   kNoPause, 30,       12},
    {CommandName::kActualStatus, "%dGAST\r",     FailedSend::kEnds,   100,      30,       12},
    {CommandName::kVersion,      "%dVER\r",      FailedSend::kEnds,   kNoPause, 100,      20},
    {CommandName::kListing,      "%dGPROGSEQ\r", FailedSend::kEnds,   kNoPause, 100,      8000},
    {CommandName::kMove,         "%dLA%d\rM\r",  FailedSend::kEnds,   kNoPause, kNoPause, kNoReply},
    {CommandName::kHomingStart,  "%dGOHOSEQ\r",  FailedSend::kEnds,   kNoPause, 50,       kNoReply},
};
// clang-format on

// The row of a command. Every caller takes it as a constant, so that the
// search is made at compile time, and a name without a row does not compile.
constexpr const Command &CommandRow(CommandName name) {
    for (const Command &command : kCommands) {
        if (command.name == name) return command;
    }
    throw "a command name without a row in the table";
}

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
