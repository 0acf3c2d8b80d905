// The position reply and the status characters. The position is the decimal
// number at the reply's start, wrapped modulo 2^32; where it is short enough
// for the C library's own conversion, the two must agree. The status exports
// answer from one character of the reply, a missing one counting as '0'.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake_platform.h"
#include "motion/positioning.h"
#include "motion/status.h"

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void CheckPositionReply(const char *reply, uint32_t length) {
    const int32_t value = zarnex::ReadWrappingDecimal(reply, length);
    // Up to 18 digits fit a 64-bit conversion; the library's answer is that
    // number modulo 2^32.
    uint32_t i = 0;
    while (i < length && IsWhiteSpace(reply[i])) ++i;
    if (i < length && (reply[i] == '+' || reply[i] == '-')) ++i;
    uint32_t digits = 0;
    while (i + digits < length && reply[i + digits] >= '0' && reply[i + digits] <= '9') ++digits;
    if (digits > 18) return;
    if (std::memchr(reply, '\0', i + digits) != nullptr) return;
    const std::string text(reply, i + digits);
    long long expected = 0;
    if (std::sscanf(text.c_str(), "%lld", &expected) != 1) expected = 0;
    if (static_cast<uint32_t>(value) != static_cast<uint32_t>(static_cast<uint64_t>(expected))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the export and the fault, the rest is the reply.
    const uint8_t choice = data[0];
    const std::string reply(reinterpret_cast<const char *>(data) + 1, size - 1);
    // An exact-size copy, so that a read past the reply's end is seen.
    char *exact = static_cast<char *>(std::malloc(reply.size() + 1));
    std::memcpy(exact, reply.data(), reply.size());
    CheckPositionReply(exact, static_cast<uint32_t>(reply.size()));
    std::free(exact);

    using namespace zarnex;
    fake::Reset();
    fake::Fake().isOpen = true;
    const bool sendFails = (choice & 0x80) != 0;
    if (sendFails) fake::Fake().writeLimit = 0;
    fake::Fake().responder = [&reply](fake::FakePlatform &f, const std::string &) { f.ArriveIn(0, reply); };
    // What the reply tells, as the status exports must read it: the reply as
    // far as its 12-byte area takes it, '0' for a character it lacks.
    const std::string taken = reply.substr(0, 12);
    const auto at = [&taken](size_t k) { return k < taken.size() ? taken[k] : '0'; };
    if ((choice & 1) == 0) {
        const int32_t reached = PositionReached(fake::kPort, 1);
        if (reached != (!sendFails && at(4) != '0' ? 1 : 0)) std::abort();
    } else {
        const int32_t active = HomingRunActive(fake::kPort, 1);
        if (active != (!sendFails && at(3) == '1' ? 1 : 0)) std::abort();
    }
    return 0;
}
