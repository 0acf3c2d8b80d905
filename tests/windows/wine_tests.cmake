# The Windows DLL of the cross-build in ZARNEX_WINDOWS_BUILD (make windows):
# its export and import tables, and the Windows test programs under Wine.
# The Wine tests share one prefix, made afresh by the WinePrefix test; each
# runs with a simulated controller of its own on a COM port of its own, so
# that `ctest -j` runs them side by side.
find_program(ZARNEX_MINGW_OBJDUMP NAMES i686-w64-mingw32-objdump REQUIRED)
find_program(ZARNEX_WINE NAMES wine REQUIRED)

set(windows_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/windows)
set(windows_programs ${ZARNEX_WINDOWS_BUILD}/tests/windows)
set(wine_prefix ${CMAKE_CURRENT_BINARY_DIR}/wine-prefix)

add_test(NAME WindowsDllTables
  COMMAND ${windows_tests_dir}/dll_tables.sh ${ZARNEX_MINGW_OBJDUMP} ${ZARNEX_WINDOWS_BUILD}/src/Zarnexlib.dll)
set_tests_properties(WindowsDllTables PROPERTIES LABELS windows)
add_test(NAME WindowsConversionDllTables
  COMMAND ${windows_tests_dir}/conversion_dll_tables.sh ${ZARNEX_MINGW_OBJDUMP} ${ZARNEX_WINDOWS_BUILD}/src/ZarnexConv.dll)
set_tests_properties(WindowsConversionDllTables PROPERTIES LABELS windows)

add_test(NAME WinePrefix COMMAND ${windows_tests_dir}/wine_prefix.sh make ${wine_prefix})
set_tests_properties(WinePrefix PROPERTIES FIXTURES_SETUP WinePrefix TIMEOUT 300 LABELS windows)
add_test(NAME WineServerStop COMMAND ${windows_tests_dir}/wine_prefix.sh stop ${wine_prefix})
set_tests_properties(WineServerStop PROPERTIES FIXTURES_CLEANUP WinePrefix LABELS windows)

# zarnex_wine_test(NAME PROGRAM [run_under_wine.sh options] [-- ARGUMENTS])
function(zarnex_wine_test name program)
  add_test(NAME Wine.${name}
    COMMAND ${windows_tests_dir}/run_under_wine.sh ${wine_prefix} ${windows_programs}/${program} ${ARGN})
  set_tests_properties(Wine.${name} PROPERTIES FIXTURES_REQUIRED WinePrefix TIMEOUT 240 LABELS windows)
endfunction()

set(sim --sim $<TARGET_FILE:zarnex-sim>)
# Replies at once, and moves that take no noticeable time even across the
# 2^24 table, so that each case costs little more than its status exchanges.
# Moves go unacknowledged: an "OK" that arrived only after the discard step of
# the status query polled right after the move would be read as its status.
set(quick --sim-option --instant --sim-option --speed=1000000000 --sim-option --no-ok)
set(table_file ${windows_tests_dir}/device_table.txt)
string(REPLACE "/" "\\" table_file_on_windows "Z:${table_file}")

zarnex_wine_test(Exports zarnex_wine_test.exe -- exports)
zarnex_wine_test(ImportLibrary zarnex_import_test.exe)
zarnex_wine_test(TypicalSequence zarnex_wine_test.exe ${sim} --com 51
  --sim-option --instant --sim-option --speed=1000000 --sim-option --homing-ms=3000
  --sim-option --identifier=65619876 --sim-option --table=${table_file}
  --stdout-contains la65619876
  -- sequence COM51 65619876 ${table_file_on_windows})
foreach(slice 0 1)
  math(EXPR com "52 + ${slice}")
  zarnex_wine_test(ForwardConversions${slice} zarnex_wine_test.exe ${sim} --com ${com} ${quick}
    -- forward COM${com} ${slice} 2)
endforeach()
foreach(slice 0 1 2)
  math(EXPR com "54 + ${slice}")
  zarnex_wine_test(InverseConversions${slice} zarnex_wine_test.exe ${sim} --com ${com} ${quick}
    -- inverse COM${com} ${slice} 3)
endforeach()
zarnex_wine_test(DeviceDataUnknownVersion zarnex_wine_test.exe ${sim} --com 57 ${quick}
  --sim-option "--version-text=MCTRL 9999 V1.00"
  -- unknown-version COM57)
# 83 listing lines, each ended by CR LF, echoed unchanged.
zarnex_wine_test(DeviceDataCrLfListing zarnex_wine_test.exe ${sim} --com 58 ${quick} --sim-option --crlf
  --stdout-crlf-lines 83
  -- crlf-listing COM58)

# The README's Windows example, taken from README.md and built with mingw-w64
# here (readme/check_examples.sh), run beside the DLL with a simulated
# controller on its COM port.
find_program(ZARNEX_MINGW_CC NAMES i686-w64-mingw32-gcc REQUIRED)
add_test(NAME Wine.ReadmeExample
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/readme/check_examples.sh windows ${PROJECT_SOURCE_DIR}/README.md
    ${ZARNEX_MINGW_CC} ${ZARNEX_WINDOWS_BUILD}/src/Zarnexlib.dll $<TARGET_FILE:zarnex-sim>
    ${windows_tests_dir}/run_under_wine.sh ${wine_prefix} 59)
set_tests_properties(Wine.ReadmeExample PROPERTIES FIXTURES_REQUIRED WinePrefix TIMEOUT 240 LABELS windows)
