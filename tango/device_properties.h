// The device's properties: what each means and its default, as Jive's and
// Astor's wizards offer them (the class declares them), and their reading
// into the port's settings, with a property that cannot be taken said in
// words.
#pragma once

#include <tango.h>

#include <string>
#include <vector>

#include "port_settings.h"

namespace zarnex::tango_server {

struct DeviceProperty {
    std::string name;
    std::string description;
    std::string fallback;  // the default, as the property would be written; empty: none
};

// Every property the device reads, in the order a wizard offers them.
std::vector<DeviceProperty> DeviceProperties();

// The properties of `device`, from its database or file database (a device
// started with -nodb has none).
PortSettings ReadDeviceProperties(Tango::DeviceImpl &device);

}  // namespace zarnex::tango_server
