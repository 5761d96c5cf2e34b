#pragma once

#include <cstddef>
#include <string>

namespace FendralCore {

// Removes `character` from the end while it is the last character, at most `upto` times.
inline std::string trimmingFromEnd(std::string text, char character, std::size_t upto) {
    for (std::size_t removed = 0; removed < upto && !text.empty() && text.back() == character; ++removed) {
        text.pop_back();
    }
    return text;
}

}  // namespace FendralCore
