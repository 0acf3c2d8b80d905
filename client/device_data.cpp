#include "client/device_data.h"

#include "client/fill.h"
#include "client/limits.h"
#include "client/texts.h"

namespace zarnex::client {

namespace {

// A listing that arrived spoiled: the identifier read is an instrument's,
// but a data line does not read (-3); or a table that fails the check.
bool Spoiled(const DeviceDataRead &read) {
    const bool identifierAccepted = read.identifier >= kLowestIdentifier && read.identifier <= kHighestIdentifier;
    return (read.result == -3 && identifierAccepted) || (read.result == 1 && !TableFault(read.table).empty());
}

bool Agree(const DeviceDataRead &a, const DeviceDataRead &b) {
    return a.result == 1 && b.result == 1 && a.identifier == b.identifier && a.table == b.table;
}

}  // namespace

std::string ReadsSpoiled(int spoiled, int reads) {
    if (spoiled == reads) return Fill(kAllReadsSpoiled, {{"reads", std::to_string(reads)}});
    return Fill(kReadsSpoiled, {{"spoiled", std::to_string(spoiled)}, {"reads", std::to_string(reads)}});
}

DeviceData ReadDeviceData(const std::function<DeviceDataRead()> &read, const DeviceDataRule &rule) {
    DeviceData data;
    for (int n = 0; n < rule.mostReads; ++n) {
        data.reads.push_back(read());
        const DeviceDataRead &last = data.reads.back();
        const std::string fault = last.result == 1 ? TableFault(last.table) : std::string();
        if (n == 0) data.fault = fault;
        // A good table stands alone unless a table read before it failed the
        // check: then it must read the same twice, as a spoiled one does not.
        const bool afterTable = n > 0 && data.reads[n - 1].result == 1;
        const bool good = last.result == 1 && fault.empty();
        const bool alone = !rule.confirmEvery && ((good && !afterTable) || (n == 0 && last.result != 1 &&
                                                                            !Spoiled(last)));
        if (alone || (n > 0 && Agree(last, data.reads[n - 1]))) {
            data.verdict = last.result != 1 ? DeviceDataVerdict::kRefused
                           : fault.empty()  ? DeviceDataVerdict::kTaken
                                            : DeviceDataVerdict::kTableFault;
            data.fault = fault;
            return data;
        }
    }
    bool sameRefusal = true;
    for (const DeviceDataRead &each : data.reads) {
        sameRefusal = sameRefusal && each.result != 1 && each.result == data.reads.front().result;
        if (each.result != 1 || !TableFault(each.table).empty()) ++data.spoiled;
    }
    data.verdict = sameRefusal && !Spoiled(data.reads.front()) ? DeviceDataVerdict::kRefused
                                                               : DeviceDataVerdict::kSpoiled;
    return data;
}

}  // namespace zarnex::client
