# The documents stay true: every relative link of the Markdown files points
# at a file and, with a #fragment, at a heading that exists (and a fixture
# with two broken links shows that the check sees both); the tools' README
# runs its zarnex lines against a simulator as the README's do; and the
# examples that zarnex-tools ships run.
find_program(ZARNEX_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(ZARNEX_PYTHON NAMES python3)
if(NOT ZARNEX_PYTHON)
  zarnex_leave_out("document tests" "python3 not found")
  return()
endif()
file(GLOB documents CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/*.md ${PROJECT_SOURCE_DIR}/docs/*.md
  ${PROJECT_SOURCE_DIR}/tools/*.md ${PROJECT_SOURCE_DIR}/sim/*.md ${PROJECT_SOURCE_DIR}/bindings/python/*.md)
set(check_links ${ZARNEX_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/docs/check_links.py)
add_test(NAME Docs.Links COMMAND ${check_links} ${documents})
add_test(NAME Docs.BrokenLinksAreFound COMMAND ${check_links} ${CMAKE_CURRENT_SOURCE_DIR}/docs/fixtures/broken_links.md)
set_tests_properties(Docs.BrokenLinksAreFound PROPERTIES
  PASS_REGULAR_EXPRESSION "missing.md: no such file[^\n]*\nFAIL [^\n]*has no heading #no-such-heading")
add_test(NAME Docs.ToolsReadme
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/readme/check_examples.sh sh ${PROJECT_SOURCE_DIR}/tools/README.md
    $<TARGET_FILE:zarnex> $<TARGET_FILE:zarnex-sim>)
add_test(NAME Docs.ToolsExamples
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/docs/tools_examples.sh ${PROJECT_SOURCE_DIR} $<TARGET_FILE:zarnex>
    $<TARGET_FILE:zarnex-sim>)
set_tests_properties(Docs.ToolsReadme Docs.ToolsExamples PROPERTIES TIMEOUT 300)
