# The documents stay true: every relative link of the README, the guides
# and the other READMEs (ZARNEX_DOCUMENTS) points at a file and, with a
# #fragment, at a heading that exists (and a fixture with two broken links
# shows that the check sees both); the Windows guide's LabVIEW settings are
# the headers' types; and the examples that zarnex-tools ships run. Their
# code blocks are run by the Examples tests.
find_program(ZARNEX_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(ZARNEX_PYTHON NAMES python3)
if(NOT ZARNEX_PYTHON)
  zarnex_leave_out("document tests" "python3 not found")
  return()
endif()
set(check_links ${ZARNEX_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/docs/check_links.py)
add_test(NAME Docs.Links COMMAND ${check_links} ${ZARNEX_DOCUMENTS})
add_test(NAME Docs.BrokenLinksAreFound COMMAND ${check_links} ${CMAKE_CURRENT_SOURCE_DIR}/docs/fixtures/broken_links.md)
set_tests_properties(Docs.BrokenLinksAreFound PROPERTIES
  PASS_REGULAR_EXPRESSION "missing.md: no such file[^\n]*\nFAIL [^\n]*has no heading #no-such-heading")
add_test(NAME Docs.LabviewTable
  COMMAND ${ZARNEX_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/docs/check_labview_table.py ${PROJECT_SOURCE_DIR}/docs/windows.md
    ${PROJECT_SOURCE_DIR}/include/zarnexlib.h ${PROJECT_SOURCE_DIR}/include/zarnexconv.h)
add_test(NAME Docs.ToolsExamples
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/docs/tools_examples.sh ${PROJECT_SOURCE_DIR} $<TARGET_FILE:zarnex>
    $<TARGET_FILE:zarnex-sim>)
set_tests_properties(Docs.ToolsExamples PROPERTIES TIMEOUT 300)
