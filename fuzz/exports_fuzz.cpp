// The ten exports on the fake platform, with fuzzed replies and port
// failures: every call ends, and answers only what the header lets it. The
// first bytes choose the failing steps of the open and close, which writes
// are refused and which input-count queries fail; the rest, cut at 0xFF
// bytes, are the replies the controller gives in turn, each arriving a
// fuzzed number of milliseconds after its command.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "zarnexlib.h"

namespace {

// After this many writes the port dies, so that a controller that never
// reports a move reached ends the wavelength move's waits (with -5) instead
// of keeping them going for good.
constexpr int kWritesBeforeDeath = 200;

bool Among(int32_t value, std::initializer_list<int32_t> allowed) {
    for (const int32_t a : allowed) {
        if (value == a) return true;
    }
    return false;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace zarnex;
    if (size < 4) return 0;
    const uint8_t faults = data[0], refusedWrites = data[1], failedQueries = data[2], delays = data[3];
    std::vector<std::string> replies(1);
    for (size_t i = 4; i < size; ++i) {
        if (data[i] == 0xFF) {
            replies.emplace_back();
        } else {
            replies.back().push_back(static_cast<char>(data[i]));
        }
    }

    fake::Reset();
    fake::FakePlatform &f = fake::Fake();
    f.openFails = (faults & 0x01) != 0;
    f.readLineSettingsFails = (faults & 0x02) != 0;
    f.writeLineSettingsFails = (faults & 0x04) != 0;
    f.readTimeoutsFails = (faults & 0x08) != 0;
    f.writeTimeoutsFails = (faults & 0x10) != 0;
    f.closeFails = (faults & 0x20) != 0;
    f.readFails = (faults & 0x40) != 0;
    int writes = 0;
    f.writeRefused = [&writes, refusedWrites](const std::string &) {
        const int n = writes++;
        return n >= kWritesBeforeDeath || ((refusedWrites >> (n % 8)) & 1) != 0;
    };
    f.queryFails = [failedQueries](int query) { return ((failedQueries >> (query % 8)) & 1) != 0; };
    size_t next = 0;
    f.responder = [&replies, &next, delays](fake::FakePlatform &fake, const std::string &) {
        const size_t k = next++ % replies.size();
        // Up to 1.5 s late, so that some replies miss their query's wait.
        fake.ArriveIn(((delays >> (k % 4) * 2) & 3) * 500, replies[k]);
    };

    const int32_t port = ZARN_OpenConnection("ttyFUZZ");
    Check(port == fake::kPort || Among(port, {-1, -2, -3, -4, -5}));
    // A failed setting step closes the port again.
    if (port < 0) {
        Check(port == -1 ? !f.isOpen : f.closeFails || !f.isOpen);
        return 0;
    }

    int32_t table[ZARN_TABLE_ENTRIES];
    for (int k = 0; k < ZARN_TABLE_ENTRIES; ++k) table[k] = 10000 + 1000 * k;
    int32_t read[ZARN_TABLE_ENTRIES] = {};
    int32_t identifier = 0;
    const int16_t device = ZARN_GetDeviceData(port, 1, read, &identifier);
    Check(Among(device, {1, -1, -2, -3}));
    if (device == 1) Check(identifier >= 65610000 && identifier <= 65619999);
    Check(Among(ZARN_RunReferenceSequence(port, 1), {1, -1}));
    Check(Among(ZARN_HomingRunActive(port, 1), {0, 1}));
    Check(Among(ZARN_SetPosition(port, 1, 123456), {1, -1}));
    (void)ZARN_GetPosition(port, 1);
    Check(Among(ZARN_PositionReached(port, 1), {0, 1}));
    Check(Among(ZARN_SetWavelength(port, 1, 345.7, table), {1, -5}));
    const double wavelength = ZARN_GetWavelength(port, 1, table);
    Check(wavelength == 190.0 || wavelength == 1010.0 || (wavelength >= 200.0 && wavelength <= 1000.0));
    // The table the controller gave, whatever it holds, converts without fault.
    if (device == 1) (void)ZARN_GetWavelength(port, 1, read);
    Check(Among(ZARN_CloseConnection(port), {1, -1}));
    Check(ZARN_CloseConnection(port) == -1);
    return 0;
}
