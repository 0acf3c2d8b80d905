/*
 * Drives one port through open, device-data read, homing, a wavelength move and a raw move, and
 * keeps the answers so that two runs can be compared. The device-data read must come first,
 * because the table it fills is passed to the later wavelength calls. What that read prints is
 * caught by pointing the process's standard output at a temporary file during the call. The
 * results can then be compared as a struct or as text.
 */
#include "typical_sequence.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <thread>

namespace {

// The listing that the device-data read writes to standard output, caught
// in a file of its own.
template <typename Call>
std::string CaptureStandardOutput(Call call) {
    // Text still buffered from earlier goes out now; otherwise it would end up in the captured
    // listing.
    std::fflush(stdout);
    std::FILE *file = std::tmpfile();
    const int saved = dup(STDOUT_FILENO);
    if (file == nullptr || saved < 0) {
        call();
        return "(standard output could not be caught)";
    }
    dup2(fileno(file), STDOUT_FILENO);
    call();
    // The buffered end of the listing has to reach the file before the descriptor is switched
    // back, or it would be missing from the text.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    // The duplicated descriptor shares the file's offset, which now stands at the end of the
    // listing.
    std::rewind(file);
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

}  // namespace

SequenceResults RunTypicalSequence(const std::string &port) {
    SequenceResults r;
    const int32_t handle = ZARN_OpenConnection(port.c_str());
    // Handle numbers may differ between two runs, so success is stored as 1 and only an error
    // keeps its value.
    r.opened = handle < 0 ? handle : 1;
    if (handle < 0) return r;

    r.table.assign(ZARN_TABLE_ENTRIES, 0);
    r.listing = CaptureStandardOutput([&] { r.deviceData = ZARN_GetDeviceData(handle, 1, r.table.data(), &r.identifier); });

    r.homingStarted = ZARN_RunReferenceSequence(handle, 1);
    r.homingActiveAtStart = ZARN_HomingRunActive(handle, 1);
    // At most 40 queries, so a homing that does not end cannot hang the run; the query after the
    // loop records the final state.
    for (int polls = 0; polls < 40 && ZARN_HomingRunActive(handle, 1) == 1; ++polls) {
    }
    r.homingActiveAtEnd = ZARN_HomingRunActive(handle, 1);
    r.homePosition = ZARN_GetPosition(handle, 1);

    r.wavelengthSet = ZARN_SetWavelength(handle, 1, 546.1, r.table.data());
    r.reached = ZARN_PositionReached(handle, 1);
    r.wavelength = ZARN_GetWavelength(handle, 1, r.table.data());

    // Waited out as the wavelength moves do: the controller's "OK" to the move
    // may spoil the first status reply, so that one is not counted.
    r.positionSent = ZARN_SetPosition(handle, 1, -4321);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    ZARN_PositionReached(handle, 1);
    for (int polls = 0; polls < 40 && ZARN_PositionReached(handle, 1) == 0; ++polls) {
    }
    r.position = ZARN_GetPosition(handle, 1);
    r.wavelengthBelowTable = ZARN_GetWavelength(handle, 1, r.table.data());
    r.closed = ZARN_CloseConnection(handle);
    return r;
}

std::string Describe(const SequenceResults &r) {
    std::ostringstream text;
    // 17 significant digits tell any two different doubles apart, so differing wavelengths cannot
    // print alike.
    text.precision(17);
    // Added up in 64 bits, because the sum of many 32-bit entries may not fit in 32.
    long long tableSum = 0;
    for (const int32_t entry : r.table) tableSum += entry;
    text << "ZARN_OpenConnection: " << (r.opened == 1 ? "a handle" : std::to_string(r.opened)) << "\n"
         << "ZARN_GetDeviceData: " << r.deviceData << ", identifier " << r.identifier << ", "
         << r.table.size() << " entries summing to " << tableSum << ", listing of " << r.listing.size()
         << " bytes\n"
         << "ZARN_RunReferenceSequence: " << r.homingStarted << "\n"
         << "ZARN_HomingRunActive: " << r.homingActiveAtStart << " at the start, " << r.homingActiveAtEnd
         << " at the end\n"
         << "ZARN_GetPosition after homing: " << r.homePosition << "\n"
         << "ZARN_SetWavelength 546.1: " << r.wavelengthSet << "\n"
         << "ZARN_PositionReached: " << r.reached << "\n"
         << "ZARN_GetWavelength: " << r.wavelength << "\n"
         << "ZARN_SetPosition -4321: " << r.positionSent << "\n"
         << "ZARN_GetPosition: " << r.position << "\n"
         << "ZARN_GetWavelength below the table: " << r.wavelengthBelowTable << "\n"
         << "ZARN_CloseConnection: " << r.closed << "\n";
    return text.str();
}
