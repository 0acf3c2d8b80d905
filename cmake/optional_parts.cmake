# The parts of the build beyond the library, the simulator and the tool. Each
# is built where it is asked for or where what it needs is found; the rest is
# left out, and configure says in one line which parts and why, so that a
# plain `cmake -S . -B build` on a machine with only the demo's packages
# builds what it can instead of stopping.
#
# `make test` sets ZARNEX_REQUIRE_ALL: there a part that would be left out is
# an error, so that no test goes missing because a package did.
option(ZARNEX_REQUIRE_ALL "Fail instead of leaving out an optional part whose packages are missing" OFF)
set_property(GLOBAL PROPERTY ZARNEX_LEFT_OUT "")

# Records that `part` is not built, and `why`. Parts that are never part of
# this build (the fuzz targets, the Windows DLL) say where they are built.
function(zarnex_leave_out part why)
  if(ZARNEX_REQUIRE_ALL)
    message(FATAL_ERROR "${part} cannot be built: ${why}")
  endif()
  set_property(GLOBAL APPEND PROPERTY ZARNEX_LEFT_OUT "${part} (${why})")
endfunction()

function(zarnex_elsewhere part where)
  set_property(GLOBAL APPEND PROPERTY ZARNEX_LEFT_OUT "${part} (${where})")
endfunction()

function(zarnex_report_parts)
  get_property(left GLOBAL PROPERTY ZARNEX_LEFT_OUT)
  if(left)
    list(JOIN left "; " text)
    message(STATUS "Zarnexlib: left out ${text}")
  else()
    message(STATUS "Zarnexlib: every optional part is built")
  endif()
endfunction()
