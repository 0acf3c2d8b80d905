// A platform for the unit tests: one serial port whose input queue is
// scripted over a virtual clock, and a record of every platform call. Time
// passes only when the library sleeps, so timing is exact and instant.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace zarnex::fake {

// The handle of the fake's port while it is open.
inline constexpr platform::Handle kPort = 7;

enum class Call {
    kOpen,
    kReadLineSettings,
    kWriteLineSettings,
    kReadTimeouts,
    kWriteTimeouts,
    kClose,
    kWrite,
    kRead,
    kQueryInputCount,
    kSleep,
    kMessage,
    kStandardOutput,
};

struct Event {
    Call call;
    int64_t atMs;      // virtual time when the call was made
    platform::Handle port;
    std::string data;  // bytes written, read or shown
    uint32_t value;    // bytes asked for, sleep length, count reported
};

struct FakePlatform {
    // --- the script ---
    bool openFails = false;
    bool readLineSettingsFails = false;
    bool writeLineSettingsFails = false;
    bool readTimeoutsFails = false;
    bool writeTimeoutsFails = false;
    bool closeFails = false;
    bool readFails = false;
    // Bytes a write accepts at most; 0 makes every write fail with none sent.
    uint32_t writeLimit = UINT32_MAX;
    // Decides per write, from the text offered, whether it sends nothing.
    std::function<bool(const std::string &text)> writeRefused;
    // Decides per input-count query (numbered from 0) whether it fails.
    std::function<bool(int query)> queryFails;
    // Called after every write with the bytes written, to script the answer.
    std::function<void(FakePlatform &fake, const std::string &written)> responder;

    // --- the port and the clock ---
    int64_t nowMs = 0;
    bool isOpen = false;
    std::string input;  // bytes waiting in the input queue
    std::vector<std::pair<int64_t, std::string>> arrivals;
    // What the port has: its own records of line and time-outs, which the
    // library must hand back unchanged, and the settings it takes in the
    // library's terms.
    platform::PortRecord lineRecord{};
    platform::LineSettings lineSettings{};
    platform::PortRecord timeoutsRecord{};
    bool readsWait = true;
    int queries = 0;

    // --- the record ---
    std::vector<Event> events;

    // Bytes that reach the input queue once the clock shows `atMs`.
    void Arrive(int64_t atMs, std::string bytes);
    // Bytes that reach the input queue `afterMs` from now.
    void ArriveIn(int64_t afterMs, std::string bytes) { Arrive(nowMs + afterMs, std::move(bytes)); }
    // Moves the arrivals that are due into the input queue.
    void Deliver();

    std::vector<Event> Calls(Call call) const;
    std::vector<std::string> Writes() const;
    std::vector<uint32_t> Sleeps() const;
    std::vector<Call> Sequence() const;  // every call, in order
};

// The fake that the platform functions act on. Each test starts it afresh.
FakePlatform &Fake();
void Reset();

}  // namespace zarnex::fake
