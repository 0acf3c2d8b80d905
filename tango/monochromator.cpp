#include "monochromator.h"

#include <cmath>
#include <optional>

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

// The property's value, `fallback` when it is not set; `fault` names it when
// it does not read as its type.
template <typename T>
T Property(Tango::DbDatum &datum, T fallback, const char *type, std::string &fault) {
    if (datum.is_empty()) return fallback;
    T value{};
    bool read = false;
    try {
        read = datum >> value;
    } catch (const Tango::DevFailed &) {
        read = false;
    }
    if (!read && fault.empty()) fault = "the device property " + datum.name + " does not read as " + type;
    return read ? value : fallback;
}

}  // namespace

Monochromator::Monochromator(Tango::DeviceClass *cl, const std::string &name)
    : TANGO_BASE_CLASS(cl, name.c_str(), kClassDescription) {
    // Pushed by the server itself, so that a client can subscribe with no
    // polling set up; every value pushed is sent, none is compared first.
    // (Wavelength and Position say so in their attribute classes.)
    set_change_event("State", true, false);
    worker_ = std::make_unique<PortWorker>([this] { SyncFromPort(); });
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

PortSettings Monochromator::ReadProperties() {
    const PortSettings defaults;
    PortSettings settings;
    Tango::DbData data;
    data.emplace_back("SerialPort");
    data.emplace_back("Node");
    data.emplace_back("RefreshPeriod");
    data.emplace_back("MoveTimeout");
    if (Tango::Util::instance()->_UseDb) get_db_device()->get_property(data);
    std::string &fault = settings.propertyFault;
    settings.serialPort = Property<std::string>(data[0], "", "a text", fault);
    const Tango::DevLong node = Property<Tango::DevLong>(data[1], defaults.node, "a whole number", fault);
    const Tango::DevLong refresh = Property<Tango::DevLong>(data[2], static_cast<Tango::DevLong>(defaults.refreshPeriodMs),
                                                            "a whole number of ms", fault);
    const Tango::DevDouble timeout =
        Property<Tango::DevDouble>(data[3], defaults.moveTimeoutS, "a number of seconds", fault);
    if (!fault.empty()) {
        // The first property that does not read says it all.
    } else if (settings.serialPort.empty()) {
        fault = "the device property SerialPort is not set (a device started with -nodb has no properties: give "
                "them in a database or a -file= database)";
    } else if (node < 0 || node > 65535) {
        fault = "the device property Node is " + std::to_string(node) + ", not 0 to 65535";
    } else if (refresh < 0) {
        fault = "the device property RefreshPeriod is " + std::to_string(refresh) + " ms, not 0 or more";
    } else if (!(timeout > 0) || !std::isfinite(timeout)) {
        fault = "the device property MoveTimeout must be a number of seconds above 0";
    }
    settings.node = static_cast<uint16_t>(node < 0 || node > 65535 ? defaults.node : node);
    settings.refreshPeriodMs = static_cast<uint32_t>(refresh < 0 ? 0 : refresh);
    settings.moveTimeoutS = timeout;
    return settings;
}

void Monochromator::init_device() {
    set_state(Tango::INIT);
    // Nothing is written at start: the attributes are not memorized, and the
    // open reads the device data and the position, and sends no move.
    worker_->Open(ReadProperties());
    Sync();
}

void Monochromator::delete_device() {
    // Init: the port is closed on the port's thread, and the open that
    // init_device queues next runs after it there.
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
    const bool stateChanged = !anyShown_ || view.state != shown_.state;
    const Tango::AttrQuality wavelengthQuality = Quality(view, view.wavelength);
    const Tango::AttrQuality positionQuality = Quality(view, view.position);
    const bool wavelengthChanged = !anyShown_ || stateChanged || view.wavelength != shown_.wavelength;
    const bool positionChanged = !anyShown_ || stateChanged || view.position != shown_.position;
    shown_ = view;
    anyShown_ = true;
    set_state(TangoState(view.state));
    set_status(view.status);
    try {
        if (stateChanged) push_change_event("State");
        struct timeval now{};
        gettimeofday(&now, nullptr);
        if (wavelengthChanged) {
            pushedWavelength_ = view.wavelength.value_or(0.0);
            push_change_event("Wavelength", &pushedWavelength_, now, wavelengthQuality, 1, 0, false);
        }
        if (positionChanged) {
            pushedPosition_ = view.position.value_or(0);
            push_change_event("Position", &pushedPosition_, now, positionQuality, 1, 0, false);
        }
    } catch (const Tango::DevFailed &) {
        // No event channel (a server without a database); reads still answer.
    }
}

void Monochromator::Refuse(const std::string &what, const std::string &reason) const {
    if (!reason.empty()) Tango::Except::throw_exception(kRefused, what + " refused: " + reason, "ZarnexMonochromator");
}

void Monochromator::read_Wavelength(Tango::Attribute &attr) {
    wavelength_ = shown_.wavelength.value_or(0.0);
    attr.set_value(&wavelength_);
    attr.set_quality(Quality(shown_, shown_.wavelength));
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
