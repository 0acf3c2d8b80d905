# The library's logic, relative to src/: the exports, the link, the motion
# and the calibration, on the platform interface alone. The shipped library
# builds them (src/CMakeLists.txt) and so does the fuzz project, a clang
# project of its own (fuzz/CMakeLists.txt), so the list stands here once.
set(ZARNEX_LOGIC_SOURCES
  interface/exports.cpp
  link/port_connection.cpp
  link/commands.cpp
  link/command_exchange.cpp
  motion/positioning.cpp
  motion/status.cpp
  motion/reference_run.cpp
  calibration/conversion.cpp
  calibration/listing.cpp
  calibration/device_data.cpp
  calibration/wavelength_moves.cpp
)
