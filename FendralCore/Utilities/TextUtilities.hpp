#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace FendralCore {

// Removes `character` from the end while it is the last character, at most `upto` times.
inline std::string trimmingFromEnd(std::string text, char character, std::size_t upto) {
    for (std::size_t removed = 0; removed < upto && !text.empty() && text.back() == character; ++removed) {
        text.pop_back();
    }
    return text;
}

// Without white space (spaces, tabs, line breaks) at either end.
inline std::string trimmed(std::string_view text) {
    constexpr std::string_view whitespace = " \t\r\n";
    const auto first = text.find_first_not_of(whitespace);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(whitespace) - first + 1));
}

}  // namespace FendralCore
