// The device's state machine: what each request is refused in each state,
// from one function. The Tango side asks it in is_*_allowed
// (monochromator_state_machine.cpp); the port's thread asks it again as it
// queues the request, so that nothing comes between the answer and the queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "port_settings.h"
#include "port_view.h"

namespace zarnex::tango_server {

enum class Request { kInit, kWavelength, kPosition, kHoming };

// Why `request` cannot be taken now, or empty. `view` is the current view,
// `settings` those of the last open; a wavelength move's `wavelength` is
// checked when it is given, as the library's move refuses it, and a raw
// move's `position` against the position limits (the attributes' limits can
// be widened by a client).
//
// Init is taken in ON and FAULT; a move or the homing run only in ON. Nothing
// is taken while MOVING or INIT: neither can be cut short.
std::string Refusal(Request request, const PortView &view, const PortSettings &settings,
                    std::optional<double> wavelength = std::nullopt, std::optional<int64_t> position = std::nullopt);

// "the wavelength 1100.0 nm is outside 200.0 nm to 1000.0 nm".
std::string WavelengthOutside(double wavelength);

// The limits of a raw move: PositionMinimum and PositionMaximum where given,
// otherwise where the library's own moves go with `table`: from its lowest
// entry to its highest plus the approach offset (a wavelength move goes to
// its target plus the offset first). A PositionMinimum given above the
// table's highest (or a PositionMaximum below its lowest) crosses them.
PositionLimits LimitsFor(const PortSettings &settings, const client::Table &table);

}  // namespace zarnex::tango_server
