#include "refusals.h"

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
    case PortState::kFault: return "the device is in FAULT (" + view.status + "); Init opens the port again";
    }
    return "unknown state";
}

}  // namespace

std::string WavelengthOutside(double wavelength) {
    return "the wavelength " + Nm(wavelength) + " is outside " + Nm(client::kLowestWavelength) + " to " +
           Nm(client::kHighestWavelength);
}

std::string Refusal(Request request, const PortView &view, const PortSettings &settings,
                    std::optional<double> wavelength) {
    if (request == Request::kInit) {
        return view.state == PortState::kMoving || view.state == PortState::kInit ? WhyNotOn(view) : std::string();
    }
    const std::string notOn = WhyNotOn(view);
    if (!notOn.empty()) return notOn;
    if (request != Request::kWavelength) return {};
    if (wavelength && !client::WavelengthInRange(*wavelength)) return WavelengthOutside(*wavelength);
    if (settings.node > client::kHighestWavelengthNode) {
        return "wavelength moves take node numbers up to " + std::to_string(client::kHighestWavelengthNode) +
               ", and the Node property is " + std::to_string(settings.node);
    }
    return {};
}

}  // namespace zarnex::tango_server
