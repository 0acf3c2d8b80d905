// Filling in the shared texts (texts.h): each {name} in a text stands for a
// value that its user gives.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace zarnex::client {

using TextValue = std::pair<std::string_view, std::string_view>;

// `text` with every {name} of `values` replaced by its value; a name not
// given stays as it is.
std::string Fill(std::string_view text, std::initializer_list<TextValue> values);

}  // namespace zarnex::client
