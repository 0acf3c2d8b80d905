/*
 * Plays a serial port to the code that calls the platform functions. Those functions act on the
 * one instance behind Fake(), whose script decides what they return, and each is recorded there
 * even when it then fails. Incoming bytes wait in arrivals until the clock reaches them, Deliver
 * moves them to input, and ReadBytes takes them out. A responder closes the loop by scheduling an
 * answer to what was written.
 */
#include "fake_platform.h"

#include <algorithm>

namespace zarnex::fake {

FakePlatform &Fake() {
    static FakePlatform instance;
    return instance;
}

// Assigns over the same object, so references to it stay valid while script, clock, port state and
// events all return to their defaults.
void Reset() { Fake() = FakePlatform{}; }

void FakePlatform::Arrive(int64_t atMs, std::string bytes) {
    arrivals.emplace_back(atMs, std::move(bytes));
    // The stable sort keeps chunks due at the same time in the order they were scheduled, so a
    // reply sent in pieces is not reordered.
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    Deliver();
}

void FakePlatform::Deliver() {
    // The list is sorted by time, so the first chunk not yet due ends the loop.
    while (!arrivals.empty() && arrivals.front().first <= nowMs) {
        input += arrivals.front().second;
        arrivals.erase(arrivals.begin());
    }
}

std::vector<Event> FakePlatform::Calls(Call call) const {
    std::vector<Event> out;
    for (const Event &e : events) {
        if (e.call == call) out.push_back(e);
    }
    return out;
}

std::vector<std::string> FakePlatform::Writes() const {
    std::vector<std::string> out;
    for (const Event &e : Calls(Call::kWrite)) out.push_back(e.data);
    return out;
}

std::vector<uint32_t> FakePlatform::Sleeps() const {
    std::vector<uint32_t> out;
    for (const Event &e : Calls(Call::kSleep)) out.push_back(e.value);
    return out;
}

std::vector<Call> FakePlatform::Sequence() const {
    std::vector<Call> out;
    for (const Event &e : events) out.push_back(e.call);
    return out;
}

}  // namespace zarnex::fake

// The platform functions, acting on the fake.
namespace zarnex::platform {

using fake::Call;
using fake::Fake;

namespace {

bool IsPort(Handle port) { return Fake().isOpen && port == fake::kPort; }

void Record(Call call, Handle port, std::string data = {}, uint32_t value = 0) {
    Fake().Deliver();
    Fake().events.push_back(fake::Event{call, Fake().nowMs, port, std::move(data), value});
}

}  // namespace

Handle OpenDevice(const char *name) {
    Record(Call::kOpen, kInvalidHandle, name != nullptr ? name : "");
    // A second open fails while the port is still open, so a test sees a handle that was not
    // closed.
    if (name == nullptr || Fake().openFails || Fake().isOpen) return kInvalidHandle;
    Fake().isOpen = true;
    return fake::kPort;
}

bool ReadLineSettings(Handle port, PortRecord &line) {
    Record(Call::kReadLineSettings, port);
    if (!IsPort(port) || Fake().readLineSettingsFails) return false;
    line = Fake().lineRecord;
    return true;
}

bool WriteLineSettings(Handle port, const PortRecord &line, const LineSettings &settings) {
    Record(Call::kWriteLineSettings, port);
    if (!IsPort(port) || Fake().writeLineSettingsFails) return false;
    Fake().lineRecord = line;
    Fake().lineSettings = settings;
    return true;
}

bool ReadTimeouts(Handle port, PortRecord &timeouts) {
    Record(Call::kReadTimeouts, port);
    if (!IsPort(port) || Fake().readTimeoutsFails) return false;
    timeouts = Fake().timeoutsRecord;
    return true;
}

bool WriteTimeouts(Handle port, const PortRecord &timeouts) {
    Record(Call::kWriteTimeouts, port);
    if (!IsPort(port) || Fake().writeTimeoutsFails) return false;
    Fake().timeoutsRecord = timeouts;
    Fake().readsWait = false;
    return true;
}

bool CloseDevice(Handle port) {
    Record(Call::kClose, port);
    if (!IsPort(port) || Fake().closeFails) return false;
    Fake().isOpen = false;
    return true;
}

// Every write is over at once on the virtual clock, so none reaches the
// deadline.
uint32_t WriteBytes(Handle port, const char *data, uint32_t length) {
    const bool refused = Fake().writeRefused && Fake().writeRefused(std::string(data, length));
    // With length 10 and writeLimit 4, 4 bytes are accepted: the event holds those 4 as data and
    // 10 as value.
    const uint32_t accepted = IsPort(port) && !refused ? std::min(length, Fake().writeLimit) : 0;
    const std::string written(data, accepted);
    Record(Call::kWrite, port, written, length);
    // Runs after the write is recorded and sees only the accepted bytes; a write that sent nothing
    // gets no answer.
    if (accepted > 0 && Fake().responder) Fake().responder(Fake(), written);
    return accepted;
}

uint32_t ReadBytes(Handle port, char *buffer, uint32_t length) {
    Fake().Deliver();
    std::string &input = Fake().input;
    const uint32_t n = IsPort(port) && !Fake().readFails
                           ? std::min(length, static_cast<uint32_t>(input.size()))
                           : 0;
    std::copy_n(input.begin(), n, buffer);
    // Copies the bytes into the record before the erase below removes them from the queue.
    Record(Call::kRead, port, input.substr(0, n), length);
    input.erase(0, n);
    return n;
}

bool QueryInputCount(Handle port, uint32_t &waiting) {
    Fake().Deliver();
    // Counts failed queries too, so the numbers queryFails sees have no gaps.
    const int query = Fake().queries++;
    const bool fails = !IsPort(port) || (Fake().queryFails && Fake().queryFails(query));
    const uint32_t count = static_cast<uint32_t>(Fake().input.size());
    // A failed query is recorded as UINT32_MAX, which tells it from an empty queue's 0; the
    // caller's variable stays untouched.
    Record(Call::kQueryInputCount, port, {}, fails ? UINT32_MAX : count);
    if (fails) return false;
    waiting = count;
    return true;
}

void SleepMs(uint32_t milliseconds) {
    // Recorded before the clock moves, so the event carries the start of the sleep: 80 ms slept at
    // 100 is logged at 100, and arrivals due up to 180 are then delivered.
    Record(Call::kSleep, kInvalidHandle, {}, milliseconds);
    Fake().nowMs += milliseconds;
    Fake().Deliver();
}

void ShowMessage(const char *text, const char *caption) {
    Record(Call::kMessage, kInvalidHandle, std::string(caption) + "|" + text);
}

void WriteStandardOutput(const char *data, size_t length) {
    Record(Call::kStandardOutput, kInvalidHandle, std::string(data, length));
}

}  // namespace zarnex::platform
