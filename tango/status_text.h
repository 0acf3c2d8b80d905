// Numbers as the device's Status and refusals write them.
#pragma once

#include <cstdio>
#include <string>

namespace zarnex::tango_server {

// "532.0 nm".
inline std::string Nm(double wavelength) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f nm", wavelength);
    return text;
}

// "600", "2.5".
inline std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", s);
    return text;
}

}  // namespace zarnex::tango_server
