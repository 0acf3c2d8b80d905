# What `cmake --install` (and `make install PREFIX=...`) puts under the
# prefix: the two headers, libzarnexlib.so and libzarnexconv.so with their
# soname links, a man page for each of their functions, zarnex and zarnex-sim
# with their man pages, a CMake package
# (find_package(Zarnexlib) gives Zarnexlib::zarnexlib and
# Zarnexlib::zarnexconv) and the pkg-config files zarnexlib.pc and
# zarnexconv.pc. One build installs under any prefix given at install time:
# every path inside the prefix is relative, and the pkg-config files are
# written for the prefix as they are installed. debian/ packages this install
# for /usr.
include(CMakePackageConfigHelpers)

set(ZARNEX_HEADERS ${PROJECT_SOURCE_DIR}/include/zarnexlib.h ${PROJECT_SOURCE_DIR}/include/zarnexconv.h)

if(WIN32)
  # The two DLLs with their import libraries and headers.
  install(TARGETS zarnexlib zarnexconv
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${ZARNEX_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  return()
endif()

set(ZARNEX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Zarnexlib)
set(ZARNEX_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# zarnex finds the library through its run path when the library directory
# is not one the loader searches anyway (/usr/lib/<triplet> of a Debian
# package needs none).
list(FIND CMAKE_C_IMPLICIT_LINK_DIRECTORIES "${CMAKE_INSTALL_FULL_LIBDIR}" ZARNEX_SYSTEM_LIBDIR)
if(ZARNEX_SYSTEM_LIBDIR EQUAL -1)
  file(RELATIVE_PATH ZARNEX_BIN_TO_LIB /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(zarnex PROPERTIES INSTALL_RPATH "$ORIGIN/${ZARNEX_BIN_TO_LIB}")
endif()

install(TARGETS zarnexlib zarnexconv EXPORT ZarnexlibTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS zarnex zarnex-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZARNEX_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT ZarnexlibTargets
  NAMESPACE Zarnexlib::
  FILE ZarnexlibTargets.cmake
  DESTINATION ${ZARNEX_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ZarnexlibConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ZarnexlibConfig.cmake
  INSTALL_DESTINATION ${ZARNEX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ZarnexlibConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ZarnexlibConfig.cmake ${PROJECT_BINARY_DIR}/ZarnexlibConfigVersion.cmake
  DESTINATION ${ZARNEX_CMAKE_DIR})

# pkg-config: each file names the prefix it is installed under, written out
# when it is installed (`cmake --install --prefix` sets CMAKE_INSTALL_PREFIX
# for the install script), so that one build still installs under any
# prefix. A path found from the file's own place (${pcfiledir}/../..) would
# come out as -I/usr/lib/<triplet>/pkgconfig/../../../include for /usr,
# which pkg-config does not know as the system's include folder; the plain
# prefix gives -I/usr/include, which it leaves out as Debian's own files do.
# The templates keep @ZARNEX_PC_PREFIX@ for install_pkgconfig.cmake to fill.
set(ZARNEX_PC_PREFIX "@ZARNEX_PC_PREFIX@")
foreach(pc zarnexlib zarnexconv)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc.in @ONLY)
  install(CODE "include(\"${CMAKE_CURRENT_LIST_DIR}/install_pkgconfig.cmake\")
    zarnex_install_pkgconfig(\"${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc\" \"${ZARNEX_PKGCONFIG_DIR}\")")
endforeach()

# The library's reference, man/man3/: a page for every function and the
# zarnexlib(3) overview, written by hand, and zarnexconv(3), an alias of the
# overview (a page of one .so request, as man-db reads it and Debian's
# dh_installman turns it into a link).
file(GLOB ZARNEX_LIBRARY_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/man3/*.3)
install(FILES ${ZARNEX_LIBRARY_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)

# What each package's users read beside the man pages, under
# share/doc/PACKAGE as Debian has it: for the tools their README, the tool's
# guide and the line's (the tap, the network), the simulator's description
# and examples; for a C programmer the C guide and its typical sequence as a
# program of its own (taken from the guide when the build is configured, so
# that it is the one that `make test` runs). The Tango guides go with the
# server (tango/), the Python guide with the Debian package of the Python
# package (debian/python3-zarnexlib.docs).
set(ZARNEX_TOOLS_DOC ${CMAKE_INSTALL_DATAROOTDIR}/doc/zarnex-tools)
install(FILES ${PROJECT_SOURCE_DIR}/tools/README.md ${PROJECT_SOURCE_DIR}/docs/tool.md
  ${PROJECT_SOURCE_DIR}/docs/debugging.md DESTINATION ${ZARNEX_TOOLS_DOC})
install(FILES ${PROJECT_SOURCE_DIR}/sim/README.md DESTINATION ${ZARNEX_TOOLS_DOC} RENAME simulator.md)
install(FILES ${PROJECT_SOURCE_DIR}/tools/examples/instrument.table ${PROJECT_SOURCE_DIR}/docs/ser2net.yaml
  DESTINATION ${ZARNEX_TOOLS_DOC}/examples)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/examples/scan.sh DESTINATION ${ZARNEX_TOOLS_DOC}/examples)

set(ZARNEX_DEV_DOC ${CMAKE_INSTALL_DATAROOTDIR}/doc/libzarnexlib-dev)
set(zarnex_c_guide ${PROJECT_SOURCE_DIR}/docs/library.md)
file(READ ${zarnex_c_guide} zarnex_c_guide_text)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zarnex_c_guide})
if(NOT zarnex_c_guide_text MATCHES "\n```c\n(#include <stdio.h>[^`]*)```")
  message(FATAL_ERROR "docs/library.md has no C example that begins with #include <stdio.h>")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/examples/typical_sequence.c.new "${CMAKE_MATCH_1}")
configure_file(${PROJECT_BINARY_DIR}/examples/typical_sequence.c.new ${PROJECT_BINARY_DIR}/examples/typical_sequence.c
  COPYONLY)
install(FILES ${zarnex_c_guide} DESTINATION ${ZARNEX_DEV_DOC})
install(FILES ${PROJECT_BINARY_DIR}/examples/typical_sequence.c DESTINATION ${ZARNEX_DEV_DOC}/examples)

# Man pages made from the programs' own --help, when help2man is there (the
# Makefile's build packages bring it), with the sections that --help has no
# room for from man/PROGRAM.h2m (exit status, examples, see also); zarnex's
# page also has every command with its options, from each command's own
# --help (man/command_sections.sh).
find_program(ZARNEX_HELP2MAN help2man)
set(ZARNEX_MAN_PAGES "")
if(ZARNEX_HELP2MAN)
  set(zarnex_summary "control a Zarnex wavelength-scanning instrument through its motion controller")
  set(zarnex-sim_summary "simulated motion controller of a Zarnex instrument on a pseudo-terminal")
  set(man_sources ${PROJECT_SOURCE_DIR}/man)
  set(commands_include ${PROJECT_BINARY_DIR}/man/zarnex-commands.h2m)
  add_custom_command(OUTPUT ${commands_include}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh ${man_sources}/command_sections.sh $<TARGET_FILE:zarnex> ${commands_include}
    DEPENDS zarnex ${man_sources}/command_sections.sh
    VERBATIM)
  set(zarnex_includes --include=${commands_include} --include=${man_sources}/zarnex.h2m)
  set(zarnex_depends ${commands_include} ${man_sources}/zarnex.h2m)
  set(zarnex-sim_includes --include=${man_sources}/zarnex-sim.h2m)
  set(zarnex-sim_depends ${man_sources}/zarnex-sim.h2m)
  foreach(program zarnex zarnex-sim)
    set(page ${PROJECT_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${ZARNEX_HELP2MAN} --no-info --no-discard-stderr
              --version-string=${PROJECT_VERSION} --name=${${program}_summary}
              ${${program}_includes} --output=${page} $<TARGET_FILE:${program}>
      DEPENDS ${program} ${${program}_depends}
      VERBATIM)
    list(APPEND ZARNEX_MAN_PAGES ${page})
  endforeach()
  add_custom_target(zarnex_man_pages ALL DEPENDS ${ZARNEX_MAN_PAGES})
  install(FILES ${ZARNEX_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  zarnex_leave_out("man pages" "help2man not found")
endif()
