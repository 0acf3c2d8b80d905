/*
 * Declares the device's properties with their defaults and turns what the database holds into port
 * settings. One list supplies both the names to fetch and the order in which the results are read
 * back. Unset properties take their defaults, while a value that does not convert or is out of
 * range leaves a message in propertyFault. Only the first fault is kept, and the settings are
 * returned either way, so a caller has to look at propertyFault.
 */
#include "device_properties.h"

#include <cmath>
#include <limits>

#include "client/limits.h"
#include "status_text.h"

namespace zarnex::tango_server {

namespace {

// What Tango's file database answers for a property written with no value
// (`a/b/c->SerialPort: ""`); the library would take it for /dev/NULL.
constexpr char kFileDatabaseEmpty[] = "NULL";

// The property's value, `fallback` when it is not set; `fault` names it when
// it does not read as its type.
template <typename T>
T Property(Tango::DbDatum &datum, T fallback, const char *type, std::string &fault) {
    // Not set is no fault in itself; only SerialPort is later refused for it.
    if (datum.is_empty()) return fallback;
    T value{};
    bool read = false;
    try {
        read = datum >> value;
    } catch (const Tango::DevFailed &) {
        read = false;
    }
    // An earlier property's fault is not overwritten, so the order of the calls decides which one
    // is reported.
    if (!read && fault.empty()) fault = "the device property " + datum.name + " does not read as " + type;
    return read ? value : fallback;
}

// A position limit, when given.
std::optional<int32_t> Limit(Tango::DbDatum &datum, std::string &fault) {
    // Absent stays distinct from 0, which is a real limit. A limit that does not read comes back
    // as 0 with the fault set.
    if (datum.is_empty()) return std::nullopt;
    return Property<Tango::DevLong>(datum, 0, "a whole number of steps", fault);
}

}  // namespace

// The order is relied on: ReadDeviceProperties takes the values by index, 0 for SerialPort to 5
// for PositionMaximum, so a property inserted or moved here needs its index changed there.
std::vector<DeviceProperty> DeviceProperties() {
    const PortSettings defaults;
    return {
        {"SerialPort",
         "The instrument's serial port, as ZARN_OpenConnection takes it: ttyUSB0, /dev/ttyUSB0, "
         "/dev/serial/by-id/... (a by-id name stays the same when adapters are plugged in another order). It must "
         "be given.",
         ""},
        {"Node", "The motion controller's node number, 0 to 65535; wavelength moves take nodes up to 255.",
         std::to_string(defaults.node)},
        {"RefreshPeriod", "How often the idle device reads the position, in ms; 0: only after its own requests.",
         std::to_string(defaults.refreshPeriodMs)},
        {"MoveTimeout",
         "How long each wait of a move or a homing run may take, in s, before the device gives up on it and goes "
         "to FAULT (the motor may still be moving: the controller has no stop command).",
         Seconds(defaults.moveTimeoutS)},
        {"PositionMinimum",
         "The lowest position a write of Position may move to, in steps. By default the calibration table's first "
         "entry (its lowest), where the library's own moves end at the least.",
         ""},
        {"PositionMaximum",
         "The highest position a write of Position may move to, in steps. By default the calibration table's last "
         "entry (its highest) plus the approach offset, " +
             std::to_string(client::kApproachOffset) + ", where the library's own wavelength moves go.",
         ""},
    };
}

PortSettings ReadDeviceProperties(Tango::DeviceImpl &device) {
    const PortSettings defaults;
    PortSettings settings;
    Tango::DbData data;
    for (const DeviceProperty &property : DeviceProperties()) data.emplace_back(property.name);
    const Tango::Util *tango = Tango::Util::instance();
    settings.source = !tango->_UseDb    ? PropertySource::kNone
                      : tango->_FileDb ? PropertySource::kFileDatabase
                                       : PropertySource::kDatabase;
    // Without a database the data stay empty, so each property falls back and SerialPort counts as
    // not set.
    if (settings.source != PropertySource::kNone) device.get_db_device()->get_property(data);
    // A reference: whatever the calls and checks below write to it lands in the returned settings.
    std::string &fault = settings.propertyFault;
    // Asked separately, because an unset port and one set to an empty text both read as "" but get
    // different messages.
    const bool portGiven = !data[0].is_empty();
    settings.serialPort = Property<std::string>(data[0], "", "a text", fault);
    const Tango::DevLong node = Property<Tango::DevLong>(data[1], defaults.node, "a whole number", fault);
    const Tango::DevLong refresh = Property<Tango::DevLong>(data[2], static_cast<Tango::DevLong>(defaults.refreshPeriodMs),
                                                            "a whole number of ms", fault);
    const Tango::DevDouble timeout =
        Property<Tango::DevDouble>(data[3], defaults.moveTimeoutS, "a number of seconds", fault);
    settings.positionMinimum = Limit(data[4], fault);
    settings.positionMaximum = Limit(data[5], fault);
    if (!fault.empty()) {
        // The first property that does not read says it all.
    } else if (!portGiven) {
        fault = settings.source == PropertySource::kNone
                    ? "the device property SerialPort is not set (a device started with -nodb has no properties)"
                    : "the device property SerialPort is not set";
    } else if (settings.serialPort.empty() ||
               (settings.source == PropertySource::kFileDatabase && settings.serialPort == kFileDatabaseEmpty)) {
        // The text NULL counts as empty only from a file database; from the real database it is
        // kept as a port name.
        fault = "the device property SerialPort is empty";
    } else if (node < 0 || node > 65535) {
        fault = "the device property Node is " + std::to_string(node) + ", not 0 to 65535";
    } else if (refresh < 0) {
        fault = "the device property RefreshPeriod is " + std::to_string(refresh) + " ms, not 0 or more";
    } else if (!(timeout > 0) || !std::isfinite(timeout)) {
        // Written as !(timeout > 0) so that NaN, which fails every comparison, is refused along
        // with 0 and negatives; isfinite then catches infinity.
        fault = "the device property MoveTimeout must be a number of seconds above 0";
    } else if (settings.positionMinimum && settings.positionMaximum &&
               *settings.positionMinimum > *settings.positionMaximum) {
        // Compared only when both limits are given; equal ones pass, leaving a single allowed
        // position.
        fault = "the device property PositionMinimum, " + std::to_string(*settings.positionMinimum) +
                ", is above PositionMaximum, " + std::to_string(*settings.positionMaximum);
    }
    // The casts would wrap a refused value: node 65537 would become 1 and a refresh of -1 would
    // become 4294967295. The default node and a period of 0 are stored instead, beside the fault.
    settings.node = static_cast<uint16_t>(node < 0 || node > 65535 ? defaults.node : node);
    settings.refreshPeriodMs = static_cast<uint32_t>(refresh < 0 ? 0 : refresh);
    settings.moveTimeoutS = timeout;
    return settings;
}

}  // namespace zarnex::tango_server
