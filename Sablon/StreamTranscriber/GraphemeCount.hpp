#pragma once

#include <cstddef>
#include <string_view>

namespace Sablon {

// The number of user-perceived characters (extended grapheme clusters) of UTF-8 text.
std::size_t graphemeCount(std::string_view text);

}  // namespace Sablon
