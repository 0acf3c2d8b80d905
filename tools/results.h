// Turning the library's results into the tool's errors: every failure names
// the call, its code and what the code means, and ends the command with exit
// status 1.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zarnex::tool {

// A failed library call or another error that ends the command.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why a position read back may differ from the target the controller was
// sent, when the motion was reported ended.
inline constexpr char kMismatchCauses[] =
    "replies late or missing, noise on the line, a controller on another node, or a motor that stopped short";

// A homing run never seen active, or seen end at once, proves nothing: a
// silent line answers "not active" as well.
inline constexpr char kHomingNeverSeen[] =
    "the controller never reported a homing run (no answer, a controller on another node, or a run shorter than "
    "one status query); the position is not known to be the home position";

// What is said whenever the motor is left to itself.
inline constexpr char kMayStillMove[] = "the motor may still be moving: the controller has no stop command";

// Throws a Failure when `result` is one of `call`'s failure codes; answers
// `result` otherwise.
int32_t Check(const char *call, int32_t result);

// What `result` means as an answer of `call`, e.g. "the port cannot be opened".
std::string Meaning(const char *call, int32_t result);

// "CALL answered RESULT: MEANING", the words of every failed call.
std::string Answered(const char *call, int32_t result);

}  // namespace zarnex::tool
