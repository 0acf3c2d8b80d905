#include "client/device_data.h"

namespace zarnex::client {

namespace {

bool Agree(const DeviceDataRead &a, const DeviceDataRead &b) {
    return a.result == 1 && b.result == 1 && a.identifier == b.identifier && a.table == b.table;
}

}  // namespace

DeviceData ReadDeviceData(const std::function<DeviceDataRead()> &read, const DeviceDataRule &rule) {
    DeviceData data;
    for (int n = 0; n < rule.mostReads; ++n) {
        data.reads.push_back(read());
        const DeviceDataRead &last = data.reads.back();
        const std::string fault = last.result == 1 ? TableFault(last.table) : std::string();
        if (n == 0) data.fault = fault;
        const bool alone = n == 0 && !rule.confirmEvery && fault.empty();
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
    }
    data.verdict = sameRefusal ? DeviceDataVerdict::kRefused : DeviceDataVerdict::kSpoiled;
    return data;
}

}  // namespace zarnex::client
