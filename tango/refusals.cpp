/*
 * Turns a view, the settings and a request into the reason it is refused, with an empty string for
 * one that is taken. The state is judged first, and a move's value and node only in ON. Nothing is
 * kept or locked here, so an answer holds only as long as the view it was given; PortWorker
 * therefore asks under its mutex.
 */
#include "refusals.h"

#include <algorithm>
#include <limits>

#include "client/limits.h"
#include "client/texts.h"
#include "status_text.h"

namespace zarnex::tango_server {

namespace {

// Why nothing but Init may be asked now, or empty in ON.
std::string WhyNotOn(const PortView &view) {
    switch (view.state) {
    case PortState::kOn: return {};
    case PortState::kMoving: return std::string("a move is running (") + client::kMayStillMove + "); wait for ON";
    case PortState::kInit: return "the port is being opened and the device data read; wait for ON";
    case PortState::kFault: return "the device is in FAULT (" + view.status + ")";
    }
    return "unknown state";
}

}  // namespace

std::string WavelengthOutside(double wavelength) {
    return "the wavelength " + Nm(wavelength) + " is outside " + Nm(client::kLowestWavelength) + " to " +
           Nm(client::kHighestWavelength);
}

PositionLimits LimitsFor(const PortSettings &settings, const client::Table &table) {
    const auto [lowest, highest] = std::minmax_element(table.begin(), table.end());
    // Summed in 64 bits and capped below, since a highest entry near 2147483647 plus the offset
    // could overflow int32_t.
    const int64_t top = int64_t{*highest} + client::kApproachOffset;
    return {settings.positionMinimum.value_or(*lowest),
            settings.positionMaximum.value_or(
                static_cast<int32_t>(std::min<int64_t>(top, std::numeric_limits<int32_t>::max())))};
}

std::string Refusal(Request request, const PortView &view, const PortSettings &settings,
                    std::optional<double> wavelength, std::optional<int64_t> position) {
    // Init must be settled before the common check, which would refuse it in FAULT too.
    if (request == Request::kInit) {
        return view.state == PortState::kMoving || view.state == PortState::kInit ? WhyNotOn(view) : std::string();
    }
    const std::string notOn = WhyNotOn(view);
    if (!notOn.empty()) return notOn;
    // Without a position or limits in the view, nothing is compared. Crossed limits, say 500 to
    // 400, refuse every position.
    if (request == Request::kPosition && position && view.limits &&
        (*position < view.limits->lowest || *position > view.limits->highest)) {
        return "the position " + std::to_string(*position) + " is outside " + std::to_string(view.limits->lowest) +
               " to " + std::to_string(view.limits->highest) + " (PositionMinimum to PositionMaximum)";
    }
    // The node limit below concerns wavelength moves only, and is checked even when no wavelength
    // is given.
    if (request != Request::kWavelength) return {};
    if (wavelength && !client::WavelengthInRange(*wavelength)) return WavelengthOutside(*wavelength);
    if (settings.node > client::kHighestWavelengthNode) {
        return "wavelength moves take node numbers up to " + std::to_string(client::kHighestWavelengthNode) +
               ", and the Node property is " + std::to_string(settings.node);
    }
    return {};
}

}  // namespace zarnex::tango_server
