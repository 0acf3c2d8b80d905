# Makes the C++ header of client/texts.json: the meanings as a table and
# each text as a constant named after its key (homing_never_seen becomes
# kHomingNeverSeen). Run at build time, whenever the data file changes:
#   cmake -DTEXTS=client/texts.json -DHEADER=.../client/texts.h -P generate_texts.cmake

file(READ "${TEXTS}" json)

# A C string literal of `text`: JSON has decoded its escapes, C needs its own.
function(zarnex_c_literal text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  if(text MATCHES "[\n\r\t]")
    message(FATAL_ERROR "${TEXTS}: a text holds a line end or a tab: ${text}")
  endif()
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

set(header "// Made from client/texts.json by client/generate_texts.cmake at build time:\n")
string(APPEND header "// change the data file, not this one.\n")
string(APPEND header "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\nnamespace zarnex::client {\n\n")

string(APPEND header "// What a failure result of an export means.\n")
string(APPEND header "struct ResultMeaning {\n    const char *call;\n    int32_t result;\n")
string(APPEND header "    const char *meaning;\n};\n\n")
string(APPEND header "inline constexpr ResultMeaning kResultMeanings[] = {\n")
string(JSON meanings LENGTH "${json}" meanings)
math(EXPR last "${meanings} - 1")
foreach(i RANGE ${last})
  string(JSON call GET "${json}" meanings ${i} 0)
  string(JSON result GET "${json}" meanings ${i} 1)
  string(JSON meaning GET "${json}" meanings ${i} 2)
  if(NOT call MATCHES "^ZARN_[A-Za-z]+$" OR NOT result MATCHES "^-?[0-9]+$")
    message(FATAL_ERROR "${TEXTS}: meaning ${i} has the call '${call}' and the result '${result}'")
  endif()
  zarnex_c_literal("${meaning}" literal)
  string(APPEND header "    {\"${call}\", ${result}, ${literal}},\n")
endforeach()
string(APPEND header "};\n")

string(JSON texts LENGTH "${json}" texts)
math(EXPR last "${texts} - 1")
foreach(i RANGE ${last})
  string(JSON key MEMBER "${json}" texts ${i})
  string(JSON text GET "${json}" texts "${key}")
  if(NOT key MATCHES "^[a-z][a-z0-9_]*$")
    message(FATAL_ERROR "${TEXTS}: the text key '${key}' is not in lower case with underscores")
  endif()
  set(name "k")
  string(REPLACE "_" ";" words "${key}")
  foreach(word IN LISTS words)
    string(SUBSTRING "${word}" 0 1 first)
    string(SUBSTRING "${word}" 1 -1 rest)
    string(TOUPPER "${first}" first)
    string(APPEND name "${first}${rest}")
  endforeach()
  zarnex_c_literal("${text}" literal)
  string(APPEND header "\n// texts.json: ${key}\ninline constexpr char ${name}[] = ${literal};\n")
endforeach()

string(APPEND header "\n}  // namespace zarnex::client\n")

# Written only when it changes, so that an unchanged data file rebuilds
# nothing.
if(EXISTS "${HEADER}")
  file(READ "${HEADER}" before)
endif()
if(NOT before STREQUAL header)
  file(WRITE "${HEADER}" "${header}")
endif()
