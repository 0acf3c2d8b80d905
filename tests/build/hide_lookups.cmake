# Loaded into a configure with -DCMAKE_PROJECT_INCLUDE=this file: every
# find_package and find_program that the project's own CMake files make finds
# nothing, unless it looks for what the demo's packages bring (CLI11 and the
# system's threads). That is a machine with only the demo's packages, however
# many more this one has. pkg-config look-ups go through
# find_package(PkgConfig), so they are hidden with it.
#
# Each hidden look-up is written to hidden-lookups.txt in the build folder.
# A hidden look-up marked REQUIRED stops the configure, as it would there.
set(ZARNEX_DEMO_LOOKUPS CLI11 Threads)
set(ZARNEX_HIDDEN_LOG "${CMAKE_BINARY_DIR}/hidden-lookups.txt")
file(WRITE "${ZARNEX_HIDDEN_LOG}" "")

# Look-ups of CMake's own modules and of the packages' config files go on as
# usual: only the tree's own files are this project's. The rest of the call's
# words follow `name`; in a macro they are text, not a variable, so IN_LIST
# needs them copied into one.
macro(zarnex_hide_if_ours kind name)
  set(zarnex_hide FALSE)
  file(RELATIVE_PATH zarnex_hide_file "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_LIST_FILE}")
  if(NOT zarnex_hide_file MATCHES "^\\.\\./" AND NOT "${name}" IN_LIST ZARNEX_DEMO_LOOKUPS)
    set(zarnex_hide TRUE)
    file(APPEND "${ZARNEX_HIDDEN_LOG}" "${kind} ${name} ${zarnex_hide_file}\n")
    set(zarnex_arguments ${ARGN})
    if("REQUIRED" IN_LIST zarnex_arguments)
      message(FATAL_ERROR "${zarnex_hide_file}: ${kind}(${name} ... REQUIRED), which the demo's packages do not bring")
    endif()
  endif()
endmacro()

macro(find_package zarnex_package)
  zarnex_hide_if_ours(find_package ${ARGV})
  if(zarnex_hide)
    set(${zarnex_package}_FOUND FALSE)
  else()
    _find_package(${ARGV})
  endif()
endmacro()

# Named by the variable it sets, as the tree's files name their programs.
macro(find_program zarnex_variable)
  zarnex_hide_if_ours(find_program ${ARGV})
  if(zarnex_hide)
    set(${zarnex_variable} "${zarnex_variable}-NOTFOUND")
  else()
    _find_program(${ARGV})
  endif()
endmacro()
