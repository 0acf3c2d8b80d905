// The device's state machine, as Tango asks it before a write or a command
// runs. Every answer is the port's thread's (refusals.h): the requests that
// queue a move ask it once more as they queue.
#include "monochromator.h"

namespace zarnex::tango_server {

bool Monochromator::Allowed(Request request, const std::string &what) {
    Refuse(what, worker_->Refusal(request));
    return true;
}

bool Monochromator::is_Wavelength_allowed(Tango::AttReqType type) {
    return type != Tango::WRITE_REQ || Allowed(Request::kWavelength, "the wavelength move");
}

bool Monochromator::is_Position_allowed(Tango::AttReqType type) {
    return type != Tango::WRITE_REQ || Allowed(Request::kPosition, "the move");
}

bool Monochromator::is_Home_allowed(const CORBA::Any &) { return Allowed(Request::kHoming, "Home"); }

// Tango's own Init (delete_device, then init_device), refused while a move
// runs or the port is being opened: neither can be cut short.
bool Monochromator::is_Init_allowed(const CORBA::Any &) { return Allowed(Request::kInit, "Init"); }

}  // namespace zarnex::tango_server
