#include "monochromator.h"

#include <optional>

#include "device_properties.h"

namespace zarnex::tango_server {

const char kClassDescription[] =
    "A Zarnex wavelength-scanning instrument on its motion controller's serial port. Writing Wavelength (nm, 200 "
    "to 1000) starts the library's wavelength move, approached from above; writing Position starts a raw move; Home "
    "starts the homing run. Each returns at once with the state MOVING, and the state returns to ON once the "
    "position read back is the target (FAULT otherwise). There is no Stop command: the controller's command set has "
    "none, so a move, once started, runs to its end.";

namespace {

// The reason every refusal carries, for clients that tell them apart.
constexpr char kRefused[] = "ZARNEX_Refused";

Tango::DevState TangoState(PortState state) {
    switch (state) {
    case PortState::kInit: return Tango::INIT;
    case PortState::kOn: return Tango::ON;
    case PortState::kMoving: return Tango::MOVING;
    case PortState::kFault: return Tango::FAULT;
    }
    return Tango::UNKNOWN;
}

// During a move the values read are those from before it, and they are
// changing; after a fault they no longer hold.
template <typename T>
Tango::AttrQuality Quality(const PortView &view, const std::optional<T> &value) {
    if (!value) return Tango::ATTR_INVALID;
    return view.state == PortState::kMoving ? Tango::ATTR_CHANGING : Tango::ATTR_VALID;
}

// The wavelength read back at a position outside the table is the library's
// 190.0 or 1010.0, no wavelength: invalid, as Status says.
Tango::AttrQuality WavelengthQuality(const PortView &view) {
    if (view.wavelength && OutsideTable(*view.wavelength)) return Tango::ATTR_INVALID;
    return Quality(view, view.wavelength);
}

}  // namespace

Monochromator::Monochromator(Tango::DeviceClass *cl, const std::string &name)
    : TANGO_BASE_CLASS(cl, name.c_str(), kClassDescription) {
    // Pushed by the server itself, so that a client (a panel, an archiver,
    // which subscribes to archive events only) can subscribe with no polling
    // set up; every value pushed is sent, none is compared first. (The
    // attributes of the class say so in their attribute classes.)
    set_change_event("State", true, false);
    set_archive_event("State", true, false);
    try {
        set_change_event("Status", true, false);
    } catch (const Tango::DevFailed &) {
        statusEvents_ = false;
    }
    log_ = std::make_unique<DeviceLog>(get_logger());
    worker_ = std::make_unique<PortWorker>([this] { SyncFromPort(); },
                                           [this](LogLevel level, const std::string &text) { log_->Write(level, text); });
    // Under the device's own lock, as every request and the port's thread
    // publish: the port's thread starts on the open at once.
    Tango::AutoTangoMonitor monitor(&get_dev_monitor());
    init_device();
}

Monochromator::~Monochromator() {
    // The port's thread publishes nothing more; then it ends and closes the
    // port.
    {
        const std::lock_guard<std::mutex> lock(syncMutex_);
        detached_ = true;
    }
    worker_.reset();
}

void Monochromator::init_device() {
    set_state(Tango::INIT);
    // Nothing is written at start: the attributes are not memorized, and the
    // open reads the device data and the position, and sends no move.
    const PortSettings settings = ReadDeviceProperties(*this);
    log_->Write(LogLevel::kInfo, std::string(started_ ? "Init" : "start") + ": the properties read, opening " +
                                     settings.serialPort + " (node " + std::to_string(settings.node) + ")");
    started_ = true;
    worker_->Open(settings);
    Sync();
}

void Monochromator::delete_device() {
    // Init, or the server's end: the port is closed on the port's thread,
    // and the open that Init's init_device queues next runs after it there.
    log_->Write(LogLevel::kInfo, "closing the port");
    worker_->Close();
}

void Monochromator::always_executed_hook() { Sync(); }

void Monochromator::SyncFromPort() {
    {
        const std::lock_guard<std::mutex> lock(syncMutex_);
        if (detached_) return;
    }
    try {
        // The device's own lock, which every client request holds (the
        // server serializes by device). The port's thread is no omniORB
        // thread; the lock makes it known to omniORB while it holds it.
        Tango::AutoTangoMonitor monitor(&get_dev_monitor());
        const std::lock_guard<std::mutex> lock(syncMutex_);
        if (!detached_) Sync();
    } catch (const Tango::DevFailed &) {
        // The lock was not had in time; the next request publishes instead.
    }
}

void Monochromator::Sync() {
    for (const PortView &view : worker_->TakePublished()) Publish(view);
    const PortView now = worker_->Current();
    if (get_state() != TangoState(now.state)) set_state(TangoState(now.state));
    if (get_status() != now.status) set_status(now.status);
}

void Monochromator::Publish(const PortView &view) {
    const bool first = !anyShown_;
    const bool stateChanged = first || view.state != shown_.state;
    const bool settled = view.settled != shown_.settled;
    const bool limitsChanged = view.limits && view.limits != shown_.limits;
    const PortView before = shown_;
    shown_ = view;
    anyShown_ = true;
    set_state(TangoState(view.state));
    set_status(view.status);
    if (limitsChanged) ShowLimits(*view.limits);
    if (settled) FollowSetPoints(view);
    PushEvents(first ? PortView{} : before, first || stateChanged);
}

void Monochromator::PushEvents(const PortView &before, bool stateChanged) {
    const PortView &view = shown_;
    struct timeval now{};
    gettimeofday(&now, nullptr);
    // An event for each value that changed, and for every value with each
    // change of state (its quality changes with it).
    try {
        if (stateChanged) {
            push_change_event("State");
            push_archive_event("State");
        }
        if (statusEvents_ && (stateChanged || view.status != before.status)) {
            pushedStatus_ = view.status;
            pushedStatusText_ = pushedStatus_.data();
            push_change_event("Status", &pushedStatusText_);
        }
        if (stateChanged || view.wavelength != before.wavelength) {
            pushedWavelength_ = view.wavelength.value_or(0.0);
            const Tango::AttrQuality quality = WavelengthQuality(view);
            push_change_event("Wavelength", &pushedWavelength_, now, quality, 1, 0, false);
            push_archive_event("Wavelength", &pushedWavelength_, now, quality, 1, 0, false);
        }
        if (stateChanged || view.position != before.position) {
            pushedPosition_ = view.position.value_or(0);
            const Tango::AttrQuality quality = Quality(view, view.position);
            push_change_event("Position", &pushedPosition_, now, quality, 1, 0, false);
            push_archive_event("Position", &pushedPosition_, now, quality, 1, 0, false);
        }
        if (stateChanged || view.reached != before.reached) {
            pushedReached_ = view.reached.value_or(false);
            push_change_event("PositionReached", &pushedReached_, now, Quality(view, view.reached), 1, 0, false);
        }
        if (stateChanged || view.homingActive != before.homingActive) {
            pushedHoming_ = view.homingActive.value_or(false);
            push_change_event("HomingActive", &pushedHoming_, now, Quality(view, view.homingActive), 1, 0, false);
        }
    } catch (const Tango::DevFailed &) {
        // No event channel (a server without a database); reads still answer.
    }
}

void Monochromator::FollowSetPoints(const PortView &view) {
    // A write value outside the attribute's limits (a position the homing
    // run left below the table) is refused by Tango: that one stays.
    if (view.position) {
        try {
            get_device_attr()->get_w_attr_by_name("Position").set_write_value(static_cast<Tango::DevLong>(*view.position));
        } catch (const Tango::DevFailed &) {
        }
    }
    if (view.wavelength && !OutsideTable(*view.wavelength)) {
        try {
            get_device_attr()->get_w_attr_by_name("Wavelength").set_write_value(*view.wavelength);
        } catch (const Tango::DevFailed &) {
        }
    }
}

void Monochromator::ShowLimits(const PositionLimits &limits) {
    try {
        Tango::Attribute &position = get_device_attr()->get_attr_by_name("Position");
        Tango::MultiAttrProp<Tango::DevLong> properties;
        position.get_properties(properties);
        properties.min_value = std::to_string(limits.lowest);
        properties.max_value = std::to_string(limits.highest);
        position.set_properties(properties);
    } catch (const Tango::DevFailed &error) {
        // The device still keeps them itself (refusals.h).
        log_->Write(LogLevel::kWarning, "the position limits " + std::to_string(limits.lowest) + " to " +
                                            std::to_string(limits.highest) +
                                            " could not be set as Position's min_value and max_value: " +
                                            error.errors[0].desc.in());
    }
}

void Monochromator::Refuse(const std::string &what, const std::string &reason) {
    if (reason.empty()) return;
    log_->Write(LogLevel::kInfo, what + " refused: " + reason);
    Tango::Except::throw_exception(kRefused, what + " refused: " + reason, "ZarnexMonochromator");
}

void Monochromator::read_Wavelength(Tango::Attribute &attr) {
    wavelength_ = shown_.wavelength.value_or(0.0);
    attr.set_value(&wavelength_);
    attr.set_quality(WavelengthQuality(shown_));
}

void Monochromator::write_Wavelength(Tango::WAttribute &attr) {
    Tango::DevDouble wavelength = 0;
    attr.get_write_value(wavelength);
    Refuse("the wavelength move", worker_->StartWavelength(wavelength));
    Sync();
}

void Monochromator::read_Position(Tango::Attribute &attr) {
    position_ = shown_.position.value_or(0);
    attr.set_value(&position_);
    attr.set_quality(Quality(shown_, shown_.position));
}

void Monochromator::write_Position(Tango::WAttribute &attr) {
    Tango::DevLong position = 0;
    attr.get_write_value(position);
    Refuse("the move", worker_->StartPosition(position));
    Sync();
}

void Monochromator::read_Identifier(Tango::Attribute &attr) {
    identifier_ = shown_.deviceData ? shown_.deviceData->identifier : 0;
    attr.set_value(&identifier_);
    attr.set_quality(shown_.deviceData ? Tango::ATTR_VALID : Tango::ATTR_INVALID);
}

void Monochromator::read_CalibrationTable(Tango::Attribute &attr) {
    for (size_t k = 0; k < ZARN_TABLE_ENTRIES; ++k) table_[k] = shown_.deviceData ? shown_.deviceData->table[k] : 0;
    attr.set_value(table_, ZARN_TABLE_ENTRIES);
    attr.set_quality(shown_.deviceData ? Tango::ATTR_VALID : Tango::ATTR_INVALID);
}

void Monochromator::read_PositionReached(Tango::Attribute &attr) {
    reached_ = shown_.reached.value_or(false);
    attr.set_value(&reached_);
    attr.set_quality(Quality(shown_, shown_.reached));
}

void Monochromator::read_HomingActive(Tango::Attribute &attr) {
    homing_ = shown_.homingActive.value_or(false);
    attr.set_value(&homing_);
    attr.set_quality(Quality(shown_, shown_.homingActive));
}

void Monochromator::Home() {
    Refuse("Home", worker_->StartHoming());
    Sync();
}

}  // namespace zarnex::tango_server
