# The library's man pages (man/man3/) and the tools' (made by help2man in the
# build): every page free of man's warnings; a page for every function, held
# to the header's declaration and codes and to the tool's words for them; and
# the pages' examples built and run against the simulated controller.
find_program(ZARNEX_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(ZARNEX_PYTHON NAMES python3)
find_program(ZARNEX_MAN NAMES man)
if(NOT ZARNEX_PYTHON OR NOT ZARNEX_MAN)
  zarnex_leave_out("man page tests" "python3 or man not found: python3, man-db")
  return()
endif()
set(check_pages ${ZARNEX_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/man/check_pages.py)
set(man_folders ${PROJECT_SOURCE_DIR}/man)
if(TARGET zarnex_man_pages)
  list(APPEND man_folders ${PROJECT_BINARY_DIR}/man)
endif()
add_test(NAME ManPages.NoWarnings COMMAND ${check_pages} warnings ${man_folders})
add_test(NAME ManPages.Reference COMMAND ${check_pages} reference ${PROJECT_SOURCE_DIR})
if(TARGET zarnex_man_pages)
  add_test(NAME ManPages.Tools
    COMMAND ${check_pages} tools ${PROJECT_BINARY_DIR}/man $<TARGET_FILE:zarnex> $<TARGET_FILE:zarnex-sim>)
endif()
add_test(NAME ManPages.Examples
  COMMAND ${check_pages} examples ${PROJECT_SOURCE_DIR} ${CMAKE_C_COMPILER} $<TARGET_FILE_DIR:zarnexlib>
    $<TARGET_FILE:zarnex-sim>)
set_tests_properties(ManPages.Examples PROPERTIES TIMEOUT 300)
