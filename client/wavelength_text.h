// A wavelength as the tool, the Tango server and the shared texts write it.
#pragma once

#include <string>

namespace zarnex::client {

// The shortest text that reads back as the same double, with at least one
// decimal: 345.6, 1010.0.
std::string FormatWavelength(double wavelength);

}  // namespace zarnex::client
