# The Windows DLLs of the cross-builds that `make windows` makes, the 32-bit
# one in ZARNEX_WINDOWS_BUILD and the 64-bit one in ZARNEX_WINDOWS_X64_BUILD:
# their export and import tables, and the Windows test programs, the 32-bit
# ones under Wine in a 32-bit prefix and the 64-bit ones under wine64 in a
# 64-bit prefix, with the two bitnesses' results compared. And the package of
# `make windows-package`, zarnexlib-VERSION-windows.zip in
# ZARNEX_WINDOWS_PACKAGE_DIR, unpacked and used as a Windows developer would.
#
# The Wine tests of one bitness share one prefix, made afresh by its
# WinePrefix test; each runs with a simulated controller of its own on a COM
# port of its own (a number used once across both prefixes), so that
# `ctest -j` runs them side by side.
set(ZARNEX_WINDOWS_X64_BUILD "" CACHE PATH "64-bit cross-build of the Windows DLLs whose tests run under wine64")
set(ZARNEX_WINDOWS_PACKAGE_DIR "" CACHE PATH "Folder of the Windows package (make windows-package) to test")

find_program(ZARNEX_MINGW_OBJDUMP NAMES i686-w64-mingw32-objdump REQUIRED)
find_program(ZARNEX_MINGW_CC NAMES i686-w64-mingw32-gcc REQUIRED)
find_program(ZARNEX_WINE NAMES wine REQUIRED)

set(windows_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/windows)
set(sim --sim $<TARGET_FILE:zarnex-sim>)
# Replies at once, and moves that take no noticeable time even across the
# 2^24 table, so that each case costs little more than its status exchanges.
# Moves go unacknowledged: an "OK" that arrived only after the discard step of
# the status query polled right after the move would be read as its status.
set(quick --sim-option --instant --sim-option --speed=1000000000 --sim-option --no-ok)
set(table_file ${windows_tests_dir}/device_table.txt)
string(REPLACE "/" "\\" table_file_on_windows "Z:${table_file}")
# Where each bitness's test programs keep the checks they made, compared by
# WineBitnesses.SameChecks.
set(transcripts ${CMAKE_CURRENT_BINARY_DIR}/wine-transcripts)
# The groups of checks whose transcripts are compared: all but the handle's
# round trip, which differs with the width of a HANDLE.
set(compared_groups Exports ImportLibrary TypicalSequence ForwardConversions0 ForwardConversions1
  InverseConversions0 InverseConversions1 InverseConversions2 DeviceDataUnknownVersion DeviceDataCrLfListing)

# zarnex_wine_test(NAME COM PROGRAM [run_under_wine.sh options] [-- ARGUMENTS]),
# called by zarnex_windows_tests, whose variables it uses: a test program of
# that bitness under its Wine. COM is the offset of the test's port from
# COM_BASE, or "none"; an argument "COM" stands for that port's name. The
# checks of the groups in compared_groups are kept for the comparison of the
# two bitnesses.
function(zarnex_wine_test name com program)
  set(port "")
  if(NOT com STREQUAL "none")
    math(EXPR number "${com_base} + ${com}")
    set(port --com ${number})
    list(TRANSFORM ARGN REPLACE "^COM$" "COM${number}")
  endif()
  set(transcript "")
  set(fixtures FIXTURES_REQUIRED Wine${kind}Prefix)
  if(name IN_LIST compared_groups)
    set(transcript --transcript ${transcripts}/${folder}/${name}.txt)
    list(APPEND fixtures FIXTURES_SETUP WineTranscripts)
  endif()
  add_test(NAME Wine${kind}.${name} COMMAND ${run} ${programs}/${program} ${port} ${transcript} ${ARGN})
  set_tests_properties(Wine${kind}.${name} PROPERTIES ${fixtures} TIMEOUT 240 LABELS windows
    ENVIRONMENT "${environment}")
endfunction()

# zarnex_windows_tests(BITS BUILD OBJDUMP MINGW_CC WINE ARCH COM_BASE): the
# tests of one bitness, BITS 32 (tests Wine.*) or 64 (tests Wine64.*), of the
# cross-build BUILD, run by the loader WINE in a prefix of the kind ARCH. The
# COM ports are COM_BASE to COM_BASE + 9.
function(zarnex_windows_tests bits build objdump mingw_cc wine arch com_base)
  if(bits EQUAL 32)
    set(kind "")
    set(format pei-i386)
    set(folder x86)
  else()
    set(kind 64)
    set(format pei-x86-64)
    set(folder x64)
  endif()
  set(programs ${build}/tests/windows)
  set(prefix ${CMAKE_CURRENT_BINARY_DIR}/wine${kind}-prefix)
  set(environment "WINEARCH=${arch};ZARNEX_WINE=${wine}")
  set(run ${windows_tests_dir}/run_under_wine.sh ${prefix})

  add_test(NAME Windows${kind}DllTables
    COMMAND ${windows_tests_dir}/dll_tables.sh ${objdump} ${build}/src/Zarnexlib.dll ${format})
  add_test(NAME Windows${kind}ConversionDllTables
    COMMAND ${windows_tests_dir}/conversion_dll_tables.sh ${objdump} ${build}/src/ZarnexConv.dll ${format})
  set_tests_properties(Windows${kind}DllTables Windows${kind}ConversionDllTables PROPERTIES LABELS windows)

  add_test(NAME Wine${kind}Prefix COMMAND ${windows_tests_dir}/wine_prefix.sh make ${prefix})
  set_tests_properties(Wine${kind}Prefix PROPERTIES FIXTURES_SETUP Wine${kind}Prefix TIMEOUT 300 LABELS windows
    ENVIRONMENT "${environment}")
  add_test(NAME Wine${kind}ServerStop COMMAND ${windows_tests_dir}/wine_prefix.sh stop ${prefix})
  set_tests_properties(Wine${kind}ServerStop PROPERTIES FIXTURES_CLEANUP Wine${kind}Prefix LABELS windows
    ENVIRONMENT "${environment}")

  zarnex_wine_test(Exports none zarnex_wine_test.exe -- exports)
  zarnex_wine_test(ImportLibrary none zarnex_import_test.exe)
  zarnex_wine_test(TypicalSequence 0 zarnex_wine_test.exe ${sim}
    --sim-option --instant --sim-option --speed=1000000 --sim-option --homing-ms=3000
    --sim-option --identifier=65619876 --sim-option --table=${table_file}
    --stdout-contains la65619876
    -- sequence COM 65619876 ${table_file_on_windows})
  foreach(slice 0 1)
    math(EXPR com "1 + ${slice}")
    zarnex_wine_test(ForwardConversions${slice} ${com} zarnex_wine_test.exe ${sim} ${quick} -- forward COM ${slice} 2)
  endforeach()
  foreach(slice 0 1 2)
    math(EXPR com "3 + ${slice}")
    zarnex_wine_test(InverseConversions${slice} ${com} zarnex_wine_test.exe ${sim} ${quick} -- inverse COM ${slice} 3)
  endforeach()
  zarnex_wine_test(DeviceDataUnknownVersion 6 zarnex_wine_test.exe ${sim} ${quick}
    --sim-option "--version-text=MCTRL 9999 V1.00"
    -- unknown-version COM)
  # 83 listing lines, each ended by CR LF, echoed unchanged.
  zarnex_wine_test(DeviceDataCrLfListing 7 zarnex_wine_test.exe ${sim} ${quick} --sim-option --crlf
    --stdout-crlf-lines 83
    -- crlf-listing COM)
  zarnex_wine_test(HandleRoundTrip none zarnex_handle_test.exe)
  zarnex_wine_test(LineWatch 9 zarnex_line_watch_test.exe ${sim} ${quick} --sim-option --hangup-after=1 -- COM)

  # The Windows examples of the README and the guides, taken from the
  # documents and built with mingw-w64 here (readme/check_examples.sh), run
  # beside the DLL with a simulated controller on its COM port.
  math(EXPR number "${com_base} + 8")
  add_test(NAME Wine${kind}.Examples
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/readme/check_examples.sh windows
      ${mingw_cc} ${build}/src/Zarnexlib.dll $<TARGET_FILE:zarnex-sim> ${run} ${number} ${ZARNEX_DOCUMENTS})
  set_tests_properties(Wine${kind}.Examples PROPERTIES FIXTURES_REQUIRED Wine${kind}Prefix TIMEOUT 240
    LABELS windows ENVIRONMENT "${environment}")
endfunction()

zarnex_windows_tests(32 ${ZARNEX_WINDOWS_BUILD} ${ZARNEX_MINGW_OBJDUMP} ${ZARNEX_MINGW_CC} ${ZARNEX_WINE} win32 51)

if(NOT ZARNEX_WINDOWS_X64_BUILD)
  zarnex_leave_out("64-bit Windows tests" "ZARNEX_WINDOWS_X64_BUILD not given: make windows builds it")
  return()
endif()
find_program(ZARNEX_MINGW64_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
find_program(ZARNEX_MINGW64_CC NAMES x86_64-w64-mingw32-gcc REQUIRED)
# Debian's wine64 puts its loader in /usr/lib/wine, with no command on the
# path; elsewhere it may be on the path.
find_program(ZARNEX_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(ZARNEX_WINE64 NAMES wine64 REQUIRED)
zarnex_windows_tests(64 ${ZARNEX_WINDOWS_X64_BUILD} ${ZARNEX_MINGW64_OBJDUMP} ${ZARNEX_MINGW64_CC} ${ZARNEX_WINE64}
  win64 71)

# The 64-bit client's checks read as the 32-bit client's, group for group.
add_test(NAME WineBitnesses.SameChecks
  COMMAND ${windows_tests_dir}/same_transcripts.sh ${transcripts}/x86 ${transcripts}/x64 ${compared_groups})
set_tests_properties(WineBitnesses.SameChecks PROPERTIES FIXTURES_REQUIRED WineTranscripts LABELS windows)

# 200 random conversion cases through ZarnexConv.dll of both bitnesses and
# the Linux build's libzarnexconv, built from one source.
add_executable(zarnex_conversion_replay ${windows_tests_dir}/conversion_replay.cpp)
target_link_libraries(zarnex_conversion_replay PRIVATE zarnexconv)
target_compile_options(zarnex_conversion_replay PRIVATE ${ZARNEX_WARNINGS})
add_test(NAME WineBitnesses.RandomConversions
  COMMAND ${windows_tests_dir}/random_conversions.sh 200 $<TARGET_FILE:zarnex_conversion_replay>
    ${ZARNEX_WINDOWS_BUILD}/tests/windows/zarnex_conversion_replay.exe
    ${ZARNEX_WINDOWS_X64_BUILD}/tests/windows/zarnex_conversion_replay.exe
    ${windows_tests_dir}/run_under_wine.sh ${CMAKE_CURRENT_BINARY_DIR}/wine-prefix
    ${CMAKE_CURRENT_BINARY_DIR}/wine64-prefix ${ZARNEX_WINE} ${ZARNEX_WINE64})
set_tests_properties(WineBitnesses.RandomConversions PROPERTIES FIXTURES_REQUIRED "WinePrefix;Wine64Prefix"
  TIMEOUT 240 LABELS windows)

# The package, unpacked: its layout, its text, its stripped DLLs and their
# version resources; its Python wheel; README.txt's C example against each
# folder's mingw import libraries, and the DLLs' version resources as
# Windows reads them; and a client linked by clang and lld against each
# folder's Visual Studio import libraries, with no Microsoft library. Each
# run on a COM port of its own.
if(NOT ZARNEX_WINDOWS_PACKAGE_DIR)
  zarnex_leave_out("Windows package tests" "ZARNEX_WINDOWS_PACKAGE_DIR not given: make windows-package makes it")
  return()
endif()
set(package_zip ${ZARNEX_WINDOWS_PACKAGE_DIR}/zarnexlib-${PROJECT_VERSION}-windows.zip)
find_program(ZARNEX_LLVM_READOBJ NAMES llvm-readobj REQUIRED)
find_program(ZARNEX_LLVM_DLLTOOL NAMES llvm-dlltool REQUIRED)
find_program(ZARNEX_CLANG NAMES clang REQUIRED)
# Not called here: clang -fuse-ld=lld runs it for the MSVC target.
find_program(ZARNEX_LLD_LINK NAMES lld-link REQUIRED)
set(package_test ${windows_tests_dir}/package_test.sh)
set(run_under_wine ${windows_tests_dir}/run_under_wine.sh)
find_program(ZARNEX_MINGW64_WINDRES NAMES x86_64-w64-mingw32-windres REQUIRED)
add_test(NAME WindowsPackage.Layout
  COMMAND ${package_test} layout ${package_zip} ${PROJECT_SOURCE_DIR} ${ZARNEX_LLVM_READOBJ} ${ZARNEX_MINGW64_OBJDUMP}
    ${ZARNEX_MINGW64_WINDRES})
add_test(NAME WindowsPackage.PythonWheel
  COMMAND ${package_test} python ${package_zip} ${PROJECT_SOURCE_DIR} $<TARGET_FILE_DIR:zarnexlib>
    $<TARGET_FILE:zarnex-sim>)
set_tests_properties(WindowsPackage.Layout WindowsPackage.PythonWheel PROPERTIES LABELS windows)
foreach(folder x86 x64)
  if(folder STREQUAL "x86")
    set(prefix ${CMAKE_CURRENT_BINARY_DIR}/wine-prefix)
    set(environment "WINEARCH=win32;ZARNEX_WINE=${ZARNEX_WINE}")
    set(fixture WinePrefix)
    set(mingw_cc ${ZARNEX_MINGW_CC})
    set(com 81)
  else()
    set(prefix ${CMAKE_CURRENT_BINARY_DIR}/wine64-prefix)
    set(environment "WINEARCH=win64;ZARNEX_WINE=${ZARNEX_WINE64}")
    set(fixture Wine64Prefix)
    set(mingw_cc ${ZARNEX_MINGW64_CC})
    set(com 83)
  endif()
  math(EXPR next "${com} + 1")
  add_test(NAME WindowsPackage.MingwExample.${folder}
    COMMAND ${package_test} mingw ${package_zip} ${folder} ${mingw_cc} $<TARGET_FILE:zarnex-sim>
      ${run_under_wine} ${prefix} ${com} ${windows_tests_dir}/version_info.c)
  add_test(NAME WindowsPackage.VisualStudioLib.${folder}
    COMMAND ${package_test} msvc ${package_zip} ${folder} ${ZARNEX_CLANG} ${ZARNEX_LLVM_DLLTOOL}
      ${ZARNEX_LLVM_READOBJ} ${windows_tests_dir}/msvc_client.c $<TARGET_FILE:zarnex-sim>
      ${run_under_wine} ${prefix} ${next})
  set_tests_properties(WindowsPackage.MingwExample.${folder} WindowsPackage.VisualStudioLib.${folder} PROPERTIES
    FIXTURES_REQUIRED ${fixture} TIMEOUT 240 LABELS windows ENVIRONMENT "${environment}")
endforeach()
