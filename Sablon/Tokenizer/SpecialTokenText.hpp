#pragma once

#include <string>
#include <string_view>

#include "Sablon/Models/Constants.hpp"

namespace Sablon {

// "<|en|>" → "en": the special-token delimiters removed from both ends.
inline std::string trimmingSpecialTokenCharacters(std::string_view text) {
    const auto begin = text.find_first_not_of(Constants::specialTokenCharacters);
    if (begin == std::string_view::npos) return {};
    const auto end = text.find_last_not_of(Constants::specialTokenCharacters);
    return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace Sablon
