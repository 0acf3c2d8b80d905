// The ZarnexMonochromator class: its attributes, its commands, and the
// factory that makes one device for each name the database gives.
#include "monochromator_class.h"

#include <basiccommand.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "client/limits.h"
#include "device_properties.h"
#include "monochromator.h"

namespace zarnex::tango_server {

namespace {

// The cast is unchecked. It holds because device_factory makes each device of this class as a
// Monochromator.
Monochromator &Device(Tango::DeviceImpl *device) { return *static_cast<Monochromator *>(device); }

// A limit as an attribute property takes it: "200".
std::string Limit(double value) {
    char text[32];
    // The format keeps six significant digits and drops trailing zeros, so 1000.0 becomes "1000";
    // a limit with more digits would be rounded here.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// One attribute object serves all devices of the class, so it holds no value of its own: each call
// goes on to the device Tango hands in.
class WavelengthAttr : public Tango::Attr {
public:
    WavelengthAttr() : Attr("Wavelength", Tango::DEV_DOUBLE, Tango::READ_WRITE) {
        Tango::UserDefaultAttrProp prop;
        prop.set_label("Wavelength");
        prop.set_unit("nm");
        prop.set_standard_unit("1e-9");
        prop.set_display_unit("nm");
        prop.set_format("%6.1f");
        // Tango refuses a write outside these before the device sees it.
        prop.set_min_value(Limit(client::kLowestWavelength).c_str());
        prop.set_max_value(Limit(client::kHighestWavelength).c_str());
        prop.set_description("read: the wavelength read back through the calibration table (invalid at a position "
                             "outside the table, where the library reads 190.0 below it and 1010.0 above it); "
                             "write: starts the library's wavelength move, approached from above; the move has "
                             "ended when the state is ON again (the read-back is the table's, and may be a tenth "
                             "below what was written)");
        // The properties are taken over at this call, so a setter called on prop after it would
        // have no effect.
        set_default_properties(prop);
        // Pushed by the server (monochromator.h).
        set_change_event(true, false);
        // The first flag says that the device's code pushes these events itself, the second that
        // Tango is not to test the change criteria first. A push therefore goes out even where the
        // value moved by less than a client's threshold, and deciding when a push is worthwhile is
        // left to the device.
        set_archive_event(true, false);
    }
    void read(Tango::DeviceImpl *dev, Tango::Attribute &att) override { Device(dev).read_Wavelength(att); }
    void write(Tango::DeviceImpl *dev, Tango::WAttribute &att) override { Device(dev).write_Wavelength(att); }
    // Tango asks this before both reads and writes, and the type tells which. Reads pass at once;
    // a refused write leaves as a DevFailed that carries the reason, so the client gets more than
    // a plain "not allowed".
    bool is_allowed(Tango::DeviceImpl *dev, Tango::AttReqType type) override {
        return Device(dev).is_Wavelength_allowed(type);
    }
};

class PositionAttr : public Tango::Attr {
public:
    // No min_value or max_value is set here, unlike for Wavelength: the limits depend on each
    // device's properties and table, while this object is common to all devices. The device shows
    // its own limits once it knows them.
    PositionAttr() : Attr("Position", Tango::DEV_LONG, Tango::READ_WRITE) {
        Tango::UserDefaultAttrProp prop;
        prop.set_label("Position");
        prop.set_unit("steps");
        prop.set_format("%d");
        prop.set_description("read: the motor position in the controller's steps; write: starts a raw move to it, "
                             "within min_value and max_value (the PositionMinimum and PositionMaximum properties, "
                             "by default where the library's own moves go with the calibration table)");
        set_default_properties(prop);
        set_change_event(true, false);
        set_archive_event(true, false);
    }
    void read(Tango::DeviceImpl *dev, Tango::Attribute &att) override { Device(dev).read_Position(att); }
    void write(Tango::DeviceImpl *dev, Tango::WAttribute &att) override { Device(dev).write_Position(att); }
    bool is_allowed(Tango::DeviceImpl *dev, Tango::AttReqType type) override {
        return Device(dev).is_Position_allowed(type);
    }
};

class IdentifierAttr : public Tango::Attr {
public:
    // No event is declared for this attribute, so the server pushes none for it and clients get
    // the value by reading it.
    IdentifierAttr() : Attr("Identifier", Tango::DEV_LONG, Tango::READ) {
        Tango::UserDefaultAttrProp prop;
        prop.set_label("Identifier");
        prop.set_format("%d");
        prop.set_description("the instrument's identifier, from the device data stored in the controller");
        set_default_properties(prop);
    }
    void read(Tango::DeviceImpl *dev, Tango::Attribute &att) override { Device(dev).read_Identifier(att); }
};

class CalibrationTableAttr : public Tango::SpectrumAttr {
public:
    // The last argument is the longest spectrum Tango accepts from the read. The device's table
    // buffer is sized by the same constant, so the two stay in step. By the description below,
    // entry 0 stands for 200 nm and entry 80 for 1000 nm.
    CalibrationTableAttr() : SpectrumAttr("CalibrationTable", Tango::DEV_LONG, Tango::READ, ZARN_TABLE_ENTRIES) {
        Tango::UserDefaultAttrProp prop;
        prop.set_label("Calibration table");
        prop.set_unit("steps");
        prop.set_format("%d");
        prop.set_description("the 81 positions of the calibration table from the device data, entry k for the "
                             "wavelength 200 + 10 k nm");
        set_default_properties(prop);
    }
    void read(Tango::DeviceImpl *dev, Tango::Attribute &att) override { Device(dev).read_CalibrationTable(att); }
};

class PositionReachedAttr : public Tango::Attr {
public:
    PositionReachedAttr() : Attr("PositionReached", Tango::DEV_BOOLEAN, Tango::READ) {
        Tango::UserDefaultAttrProp prop;
        prop.set_label("Position reached");
        prop.set_description("the controller's last answer: the position of the last move reached");
        set_default_properties(prop);
        // Declared for change events only: an archive event, as Wavelength and Position have,
        // would need its own declaration here before the device could push it.
        set_change_event(true, false);
    }
    void read(Tango::DeviceImpl *dev, Tango::Attribute &att) override { Device(dev).read_PositionReached(att); }
};

class HomingActiveAttr : public Tango::Attr {
public:
    HomingActiveAttr() : Attr("HomingActive", Tango::DEV_BOOLEAN, Tango::READ) {
        Tango::UserDefaultAttrProp prop;
        prop.set_label("Homing active");
        prop.set_description("the controller's last answer: the homing run is active");
        set_default_properties(prop);
        set_change_event(true, false);
    }
    void read(Tango::DeviceImpl *dev, Tango::Attribute &att) override { Device(dev).read_HomingActive(att); }
};

// The command answers as soon as the run is queued, not when it has ended; a client has to watch
// the state for the end.
class HomeCmd : public Tango::Command {
public:
    HomeCmd()
        : Command("Home", Tango::DEV_VOID, Tango::DEV_VOID, "none",
                  "none: the homing run has started and the state is MOVING; it has ended when the state is ON again, "
                  "at the home position",
                  Tango::OPERATOR) {}
    CORBA::Any *execute(Tango::DeviceImpl *dev, const CORBA::Any &) override {
        Device(dev).Home();
        // An empty Any is the answer of a command without a result. Tango takes it over and frees
        // it, so it has to come from new. When Home throws, this line is not reached and the
        // client gets the error instead.
        return new CORBA::Any();
    }
    bool is_allowed(Tango::DeviceImpl *dev, const CORBA::Any &any) override { return Device(dev).is_Home_allowed(any); }
};

// Tango's own Init (delete_device, then init_device), asked of the state
// machine first.
class InitCmd : public Tango::DevInitCmd {
public:
    // Only the texts and the permission differ from Tango's command: execute is not overridden, so
    // the restart itself stays Tango's own.
    InitCmd() : DevInitCmd("Init", Tango::DEV_VOID, Tango::DEV_VOID) {
        set_in_type_desc("none");
        set_out_type_desc("none: the port is closed, the properties read again (from a database; a file database is "
                          "read at the server's start only) and the port opened again, INIT until it has");
    }
    bool is_allowed(Tango::DeviceImpl *dev, const CORBA::Any &any) override { return Device(dev).is_Init_allowed(any); }
};

}  // namespace

MonochromatorClass *MonochromatorClass::instance_ = nullptr;

// Makes the class at the first call and returns the same object afterwards; the name given in a
// later call is ignored.
MonochromatorClass *MonochromatorClass::Init(const char *name) {
    if (instance_ == nullptr) {
        // The constructor takes a non-const reference, which a temporary cannot bind to, hence the
        // named string.
        std::string className(name);
        instance_ = new MonochromatorClass(className);
    }
    return instance_;
}

MonochromatorClass::MonochromatorClass(std::string &name) : Tango::DeviceClass(name) {
    set_type("Monochromator");
    // The device's own guide, unless the database names another.
    if (doc_url == Tango::DefaultDocUrl) doc_url = ZARNEX_TANGO_DOC_URL;
    // What Jive's and Astor's wizards offer for a new device
    // (QueryWizardDevProperty): every property with its meaning and default.
    for (DeviceProperty property : DeviceProperties()) {
        // A property without a default is registered without one, so that a wizard does not offer
        // an empty text as if it were a usable value.
        if (property.fallback.empty()) {
            add_wiz_dev_prop(property.name, property.description);
        } else {
            add_wiz_dev_prop(property.name, property.description, property.fallback);
        }
    }
    // What a database shows for the class (Jive, the database's class
    // description); a file database is the user's own file and is not
    // written to. Every device carries the same text as its description.
    if (Tango::Util::_UseDb && !Tango::Util::_FileDb) {
        Tango::DbData data;
        Tango::DbDatum description("Description");
        std::string text(kClassDescription);
        description << text;
        data.push_back(description);
        try {
            get_db_class()->put_property(data);
        } catch (const Tango::DevFailed &failed) {
            // A description the database would not take is no reason not to
            // serve the instruments.
            std::cerr << "ZarnexMonochromator: the class description was not written to the database: "
                      << (failed.errors.length() > 0 ? failed.errors[0].desc.in() : "no reason given") << "\n";
        }
    }
}

// Tango has put its own State, Status and Init into command_list before it calls this, so the
// method changes entries that exist and adds only what is new.
void MonochromatorClass::command_factory() {
    // Tango's own State and Status, described.
    for (Tango::Command *command : command_list) {
        if (command->get_lower_name() == "state") {
            command->set_in_type_desc("none");
            command->set_out_type_desc("the device's state: INIT, ON, MOVING or FAULT");
        } else if (command->get_lower_name() == "status") {
            command->set_in_type_desc("none");
            command->set_out_type_desc("the device's status: the state in words, with the port and what happened");
        }
    }
    command_list.push_back(new HomeCmd());
    auto init = std::find_if(command_list.begin(), command_list.end(),
                             [](Tango::Command *command) { return command->get_lower_name() == "init"; });
    // The list owns its commands, so Tango's Init is deleted before its slot takes the new one.
    // Appending instead would leave two commands of the same name in the list.
    if (init != command_list.end()) {
        delete *init;
        *init = new InitCmd();
    } else {
        command_list.push_back(new InitCmd());
    }
}

// The objects pass to Tango's list, which keeps them for the life of the class. An attribute class
// left out here would not exist for clients.
void MonochromatorClass::attribute_factory(std::vector<Tango::Attr *> &attributes) {
    attributes.push_back(new WavelengthAttr());
    attributes.push_back(new PositionAttr());
    attributes.push_back(new IdentifierAttr());
    attributes.push_back(new CalibrationTableAttr());
    attributes.push_back(new PositionReachedAttr());
    attributes.push_back(new HomingActiveAttr());
}

// Each device is fully constructed and entered in device_list before it is exported, so a client
// cannot reach it earlier.
void MonochromatorClass::device_factory(const Tango::DevVarStringArray *names) {
    for (CORBA::ULong i = 0; i < names->length(); ++i) {
        auto *device = new Monochromator(this, std::string((*names)[i].in()));
        device_list.push_back(device);
        // With a real database the export is registered there and clients find the device through
        // it. With a file database or none there is nowhere to register, so the device's name is
        // passed as the name of its CORBA object, by which clients then address it directly.
        if (Tango::Util::_UseDb && !Tango::Util::_FileDb) {
            export_device(device);
        } else {
            export_device(device, device->get_name().c_str());
        }
    }
}

}  // namespace zarnex::tango_server
