// The ZarnexMonochromator device: one instrument on one port. Its requests
// never call the library; they read what the port's thread published and
// queue work for it (port_worker.h). What each request is refused in each
// state is the port's thread's (refusals.h); is_*_allowed ask it
// (monochromator_state_machine.cpp).
#pragma once

#include <tango.h>

#include <memory>
#include <mutex>

#include "device_log.h"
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
    // Publishes, with the device's lock held, every view the port's thread
    // made since the last time: the state and status, the events of every
    // value that changed, the set points and the position limits where they
    // follow it.
    void Sync();
    // Sync from the port's thread.
    void SyncFromPort();
    // Throws the refusal of `what` ("the move") when there is one, and logs it.
    void Refuse(const std::string &what, const std::string &reason);
    bool Allowed(Request request, const std::string &what);
    void Publish(const PortView &view);
    void PushEvents(const PortView &view, bool stateChanged);
    // The write values of Wavelength and Position: where the motor is.
    void FollowSetPoints(const PortView &view);
    // The position limits as Position's min_value and max_value.
    void ShowLimits(const PositionLimits &limits);

    // Before the worker, which logs through it, and so ended after it.
    std::unique_ptr<DeviceLog> log_;
    std::unique_ptr<PortWorker> worker_;
    bool started_ = false;  // init_device has run once: the next one is an Init
    bool statusEvents_ = true;  // Tango takes change events of Status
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
    // Event buffers, owned here for the same reason.
    Tango::DevDouble pushedWavelength_ = 0;
    Tango::DevLong pushedPosition_ = 0;
    Tango::DevBoolean pushedReached_ = false;
    Tango::DevBoolean pushedHoming_ = false;
    std::string pushedStatus_;
    Tango::DevString pushedStatusText_ = nullptr;
};

}  // namespace zarnex::tango_server
