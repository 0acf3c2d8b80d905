// The instrument's device data, kept in its motion controller: the program
// listing the controller sends on the listing query carries the device
// identifier and the calibration table; the version reply tells a known
// controller.
#pragma once

#include <cstdint>

#include "link/commands.h"

namespace zarnex {

// Capacity of the listing reply, in bytes.
inline constexpr uint32_t kListingCapacity = CommandRow(CommandName::kListing).replyCapacity;

// Fetches the listing into `listing` and echoes it, unchanged, to standard
// output. Answers the listing's length: up to its first zero byte, and 0 when
// the command could not be sent (then nothing is echoed).
uint32_t ReadProgramListing(int32_t port, uint16_t node, char (&listing)[kListingCapacity]);

// 1 when the version reply contains kFirstVersionMarker, else 2 when it
// contains kSecondVersionMarker, else 0; -1 when the command could not be
// sent.
int16_t QueryVersion(int32_t port, uint16_t node);

// Reads and checks the device data; see ZARN_GetDeviceData.
int16_t GetDeviceData(int32_t port, uint16_t node, int32_t *table, int32_t *identifier);

}  // namespace zarnex
