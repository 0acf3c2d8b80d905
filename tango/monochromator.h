// The ZarnexMonochromator device: one instrument on one port. Its requests
// never call the library; they read what the port's thread published and
// queue work for it (port_worker.h). What each request is refused in each
// state is the port's thread's (refusals.h); is_*_allowed ask it
// (monochromator_state_machine.cpp).
#pragma once

#include <tango.h>

#include <memory>
#include <mutex>

#include "port_worker.h"

namespace zarnex::tango_server {

// What a client reads in the class's and the device's description.
extern const char kClassDescription[];

class Monochromator : public TANGO_BASE_CLASS {
public:
    Monochromator(Tango::DeviceClass *cl, const std::string &name);
    ~Monochromator() override;

    void init_device() override;
    void delete_device() override;
    void always_executed_hook() override;

    void read_Wavelength(Tango::Attribute &attr);
    void write_Wavelength(Tango::WAttribute &attr);
    void read_Position(Tango::Attribute &attr);
    void write_Position(Tango::WAttribute &attr);
    void read_Identifier(Tango::Attribute &attr);
    void read_CalibrationTable(Tango::Attribute &attr);
    void read_PositionReached(Tango::Attribute &attr);
    void read_HomingActive(Tango::Attribute &attr);
    void Home();

    // The state machine: each answers true when the request may be taken now
    // and throws a DevFailed with the reason otherwise (reads are always
    // taken: they answer what the port's thread last published).
    bool is_Wavelength_allowed(Tango::AttReqType type);
    bool is_Position_allowed(Tango::AttReqType type);
    bool is_Home_allowed(const CORBA::Any &any);
    bool is_Init_allowed(const CORBA::Any &any);

private:
    PortSettings ReadProperties();
    // Publishes, with the device's lock held, every view the port's thread
    // made since the last time: the state and status, and a change event for
    // State, Wavelength and Position wherever one of them changed.
    void Sync();
    // Sync from the port's thread.
    void SyncFromPort();
    // Throws the refusal of `what` ("the move") when there is one.
    void Refuse(const std::string &what, const std::string &reason) const;
    bool Allowed(Request request, const std::string &what) const;
    void Publish(const PortView &view);

    std::unique_ptr<PortWorker> worker_;
    // Held while the port's thread publishes; `detached_` once the device
    // is being destroyed.
    std::mutex syncMutex_;
    bool detached_ = false;
    PortView shown_;  // what the attributes answer
    bool anyShown_ = false;

    // Attribute buffers: Tango reads them after the read method has returned.
    Tango::DevDouble wavelength_ = 0;
    Tango::DevLong position_ = 0;
    Tango::DevLong identifier_ = 0;
    Tango::DevLong table_[ZARN_TABLE_ENTRIES] = {};
    Tango::DevBoolean reached_ = false;
    Tango::DevBoolean homing_ = false;
    // Change-event buffers, owned here for the same reason.
    Tango::DevDouble pushedWavelength_ = 0;
    Tango::DevLong pushedPosition_ = 0;
};

}  // namespace zarnex::tango_server
