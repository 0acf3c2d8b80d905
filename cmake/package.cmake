# `make package`: two Debian packages built by CPack from the install rules.
# zarnexlib holds the libraries, headers, CMake and pkg-config files, the two
# programs and their man pages; its dependencies come from dpkg-shlibdeps and
# so name only Debian's own libraries. python3-zarnexlib holds the Python
# package, which loads libzarnexlib.so.1 through the system's loader.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarnexlib)
set(CPACK_PACKAGE_VENDOR "Zarnexlib")
set(CPACK_PACKAGE_CONTACT "Zarnexlib maintainers <zarnexlib@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "driver library for a Zarnex wavelength-scanning instrument")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL zarnexlib python)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_ZARNEXLIB_PACKAGE_NAME zarnexlib)
set(CPACK_DEBIAN_ZARNEXLIB_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_ZARNEXLIB_DESCRIPTION
  "driver library for a Zarnex wavelength-scanning instrument
 Zarnexlib drives the instrument's motion controller on a serial line:
 device data, homing, wavelength moves and read-back, raw moves. The package
 holds libzarnexlib and the port-free conversion library libzarnexconv with
 their headers, the zarnex command-line tool and the zarnex-sim simulated
 controller.")
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-zarnexlib)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3, zarnexlib (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
  "Python binding of Zarnexlib
 The zarnexlib package for Python 3, on ctypes: the instrument as a context
 manager, errors as exceptions, and the exact offline conversions.")
include(CPack)
