# The Python package: its unittest modules against the built libraries and
# zarnex-sim, each module its own ctest entry (every test starts a simulator
# of its own, so that `ctest -j` runs them side by side); the Python blocks of the README and the guides; and `pip install` into a virtual
# environment. They use Debian's python3, whose setuptools the Makefile's
# Python packages bring.
find_program(ZARNEX_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(ZARNEX_PYTHON NAMES python3)
if(NOT ZARNEX_PYTHON)
  zarnex_leave_out("Python tests" "python3 not found")
  return()
endif()

set(python_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/python)
set(python_environment
  ZARNEXLIB=$<TARGET_FILE_DIR:zarnexlib>
  ZARNEX_SIM=$<TARGET_FILE:zarnex-sim>
  ZARNEX_TOOL=$<TARGET_FILE:zarnex>
  ZARNEX_CLIENT_ANSWERS=$<TARGET_FILE:client_answers>
  PYTHONPATH=${PROJECT_SOURCE_DIR}/bindings/python:${python_tests_dir}
  PYTHONDONTWRITEBYTECODE=1)

# The library's messages wait for Enter on a controlling terminal; setsid
# runs the tests without one.
function(zarnex_python_test name)
  add_test(NAME Python.${name} COMMAND setsid -w ${ZARNEX_PYTHON} ${ARGN} WORKING_DIRECTORY ${python_tests_dir})
  set_tests_properties(Python.${name} PROPERTIES ENVIRONMENT "${python_environment}" TIMEOUT 300 LABELS python)
endfunction()

zarnex_python_test(Instrument -m unittest test_instrument)
zarnex_python_test(Motion -m unittest test_motion)
zarnex_python_test(Conversion -m unittest test_conversion)
zarnex_python_test(LibraryLookup -m unittest test_library_lookup)
zarnex_python_test(OpenFailure -m unittest test_open_failure)
zarnex_python_test(SameTextsAsTheTool -m unittest test_texts)
zarnex_python_test(LineFaults -m unittest test_line_faults)
zarnex_python_test(Examples readme_python.py ${ZARNEX_DOCUMENTS})

add_test(NAME Python.PipInstall
  COMMAND ${python_tests_dir}/pip_install.sh ${ZARNEX_PYTHON} ${PROJECT_SOURCE_DIR} $<TARGET_FILE_DIR:zarnexlib>)
set_tests_properties(Python.PipInstall PROPERTIES TIMEOUT 300 LABELS python)
