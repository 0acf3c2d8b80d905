// The typical sequence of an application, end to end over a COM port: open,
// device data, raw moves, homing, a wavelength move and its read-back, the
// status queries, close.
#include <cstdio>

#include "check.h"
#include "groups.h"

namespace zarnex::wintest {

namespace {

// The calibration table file the simulated controller was given: whole
// numbers separated by white space, '#' starting a comment to the line's end.
bool ReadTableFile(const char *path, int32_t (&table)[ZARN_TABLE_ENTRIES]) {
    std::FILE *file = std::fopen(path, "r");
    if (file == nullptr) return false;
    int count = 0;
    // Counting goes one past the table on purpose: a file with one number too many ends with a
    // count of ZARN_TABLE_ENTRIES + 1 and is refused, while the extra number is never stored.
    for (int c = std::fgetc(file); c != EOF && count <= ZARN_TABLE_ENTRIES; c = std::fgetc(file)) {
        if (c == '#') {
            while (c != EOF && c != '\n') c = std::fgetc(file);
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            // The character goes back so that fscanf sees the whole number: of "-1234" only the
            // '-' has been taken here.
            std::ungetc(c, file);
            long value = 0;
            if (std::fscanf(file, "%ld", &value) != 1) break;
            if (count < ZARN_TABLE_ENTRIES) table[count] = static_cast<int32_t>(value);
            ++count;
        }
    }
    std::fclose(file);
    return count == ZARN_TABLE_ENTRIES;
}

// SetPosition only sends the move, so the position is read after AwaitReached has polled for its
// end; read earlier, it could be a point on the way.
void CheckRawMove(const Exports &zarn, int32_t port, int32_t target) {
    Check(zarn.SetPosition(port, 1, target) == 1, "ZARN_SetPosition(%d) sends the move", static_cast<int>(target));
    Check(AwaitReached(zarn, port), "ZARN_PositionReached reports the move to %d ended", static_cast<int>(target));
    const int32_t position = zarn.GetPosition(port, 1);
    Check(position == target, "ZARN_GetPosition answers %d (expected %d)", static_cast<int>(position),
          static_cast<int>(target));
}

void CheckDeviceData(const Exports &zarn, int32_t port, int32_t identifier, const int32_t (&expected)[ZARN_TABLE_ENTRIES],
                     int32_t (&table)[ZARN_TABLE_ENTRIES]) {
    // A filler in every entry makes one that the call leaves unwritten show up as a mismatch,
    // instead of whatever the caller's array held before.
    for (int32_t &entry : table) entry = 0x5A5A5A5A;
    int32_t read = 0;
    const int16_t answer = zarn.GetDeviceData(port, 1, table, &read);
    Check(answer == 1, "ZARN_GetDeviceData answers %d (expected 1)", static_cast<int>(answer));
    Check(read == identifier, "the identifier is %d (expected %d)", static_cast<int>(read), static_cast<int>(identifier));
    int mismatches = 0;
    for (int k = 0; k < ZARN_TABLE_ENTRIES; ++k) {
        if (table[k] == expected[k]) continue;
        // Only the first three wrong entries are reported singly: ten of them give three reports
        // and then the one failing check on the whole table.
        if (++mismatches <= 3) {
            Check(false, "table entry %d is %d (expected %d)", k, static_cast<int>(table[k]), static_cast<int>(expected[k]));
        }
    }
    Check(mismatches == 0, "all %d table entries as the controller holds them", ZARN_TABLE_ENTRIES);
}

void CheckHoming(const Exports &zarn, int32_t port) {
    Check(zarn.RunReferenceSequence(port, 1) == 1, "ZARN_RunReferenceSequence sends the homing start");
    bool seenActive = false;
    int32_t answer = -1;
    // The first answer other than 1 ends the polling. Answers 1, 1, 0 pass both checks below; a 0
    // at once fails the first, and a run still active after 100 polls fails the second.
    for (int poll = 0; poll < 100; ++poll) {
        answer = zarn.HomingRunActive(port, 1);
        if (answer != 1) break;
        seenActive = true;
    }
    // A controller that does not answer reads as no homing run and position 0, just like a
    // finished run, so having seen the run active is what tells them apart.
    Check(seenActive, "ZARN_HomingRunActive reports the run active");
    Check(answer == 0, "ZARN_HomingRunActive then answers %d (expected 0)", static_cast<int>(answer));
    const int32_t position = zarn.GetPosition(port, 1);
    Check(position == 0, "after homing the position is %d (expected 0)", static_cast<int>(position));
}

void CheckWavelengthMove(const Exports &zarn, int32_t port, const int32_t (&table)[ZARN_TABLE_ENTRIES]) {
    // 530.0 lies on the grid: its position is entry 33 itself, and that
    // position reads back as 530.0 exactly.
    const int16_t answer = zarn.SetWavelength(port, 1, 530.0, table);
    Check(answer == 1, "ZARN_SetWavelength(530.0) answers %d (expected 1)", static_cast<int>(answer));
    // No AwaitReached is needed here, since the wavelength move itself waits until the controller
    // reports the position reached.
    const int32_t position = zarn.GetPosition(port, 1);
    Check(position == table[33], "the move ends at %d (expected entry 33, %d)", static_cast<int>(position),
          static_cast<int>(table[33]));
    const double wavelength = zarn.GetWavelength(port, 1, table);
    // Comparing bits leaves no tolerance: a result off in its last binary place fails.
    Check(Bits(wavelength) == Bits(530.0), "ZARN_GetWavelength answers %.17g (expected 530)", wavelength);
}

}  // namespace

void RunTypicalSequence(const Exports &zarn, const char *portName, int32_t identifier, const char *tableFile) {
    int32_t expected[ZARN_TABLE_ENTRIES] = {};
    if (!Check(ReadTableFile(tableFile, expected), "the controller's table file %s holds %d numbers", tableFile,
               ZARN_TABLE_ENTRIES)) {
        return;
    }

    const int32_t port = zarn.OpenConnection(portName);
    if (!CheckOpened(portName, port)) return;

    // Windows holds the port exclusively and refuses a second open with -1;
    // Wine opens a COM port as often as it is asked, so the answer is only
    // recorded here.
    const int32_t second = zarn.OpenConnection(portName);
    Note("a second ZARN_OpenConnection(\"%s\") answered %d", portName, static_cast<int>(second));
    // A second handle left open would still hold the port during the close and reopen checks at
    // the end.
    if (second >= 0) zarn.CloseConnection(second);

    int32_t table[ZARN_TABLE_ENTRIES];
    CheckDeviceData(zarn, port, identifier, expected, table);
    // This move also takes the motor away from 0, so that position 0 after homing is the work of
    // the homing run.
    CheckRawMove(zarn, port, 40000);
    CheckHoming(zarn, port);
    // The table from the file is passed, not the one read back, so a faulty device-data read does
    // not spoil this check as well.
    CheckWavelengthMove(zarn, port, expected);
    // A negative target checks that the sign survives the way out and back.
    CheckRawMove(zarn, port, -1234);
    Check(zarn.PositionReached(port, 1) == 1, "ZARN_PositionReached stays 1 after the move");
    Check(zarn.HomingRunActive(port, 1) == 0, "ZARN_HomingRunActive answers 0 with no homing run");

    Check(zarn.CloseConnection(port) == 1, "ZARN_CloseConnection answers 1");
    // This must come before the port is opened again, because Windows may give the new handle the
    // same value and the close would then succeed.
    Check(zarn.CloseConnection(port) == -1, "closing the closed handle again answers -1");
    const int32_t again = zarn.OpenConnection(portName);
    Check(again >= 0, "the closed port opens again");
    Note("ZARN_OpenConnection answered %d", static_cast<int>(again));
    if (again >= 0) Check(zarn.CloseConnection(again) == 1, "and closes again");
}

}  // namespace zarnex::wintest
