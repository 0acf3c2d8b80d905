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
# usual: only the tree's own files are this project's.
macro(zarnex_hide_if_ours kind name)
  set(zarnex_hide FALSE)
  file(RELATIVE_PATH zarnex_hide_file "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_LIST_FILE}")
  if(NOT zarnex_hide_file MATCHES "^\\.\\./" AND NOT "${name}" IN_LIST ZARNEX_DEMO_LOOKUPS)
    set(zarnex_hide TRUE)
    file(APPEND "${ZARNEX_HIDDEN_LOG}" "${kind} ${name} ${zarnex_hide_file}\n")
  endif()
endmacro()

# In a macro ARGN is text, not a variable: IN_LIST needs one.
macro(find_package zarnex_package)
  zarnex_hide_if_ours(find_package ${zarnex_package})
  set(zarnex_arguments ${ARGN})
  if(zarnex_hide)
    if("REQUIRED" IN_LIST zarnex_arguments)
      message(FATAL_ERROR "${zarnex_hide_file}: find_package(${zarnex_package} REQUIRED), which the demo's packages do not bring")
    endif()
    set(${zarnex_package}_FOUND FALSE)
  else()
    _find_package(${ARGV})
  endif()
endmacro()

macro(find_program zarnex_variable)
  # Named by the variable it sets, as the tree's files name their programs.
  zarnex_hide_if_ours(find_program ${zarnex_variable})
  set(zarnex_arguments ${ARGN})
  if(zarnex_hide)
    if("REQUIRED" IN_LIST zarnex_arguments)
      message(FATAL_ERROR "${zarnex_hide_file}: find_program(${zarnex_variable} ... REQUIRED), which the demo's packages do not bring")
    endif()
    set(${zarnex_variable} "${zarnex_variable}-NOTFOUND")
  else()
    _find_program(${ARGV})
  endif()
endmacro()
