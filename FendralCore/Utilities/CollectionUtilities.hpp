#pragma once

#include <cstddef>
#include <fnmatch.h>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace FendralCore {

// Consecutive slices of `size` elements; the last one holds the rest.
template <typename Element>
std::vector<std::vector<Element>> batched(const std::vector<Element>& elements, std::size_t size) {
    if (size == 0) throw std::invalid_argument("batched: the batch size must be positive");
    std::vector<std::vector<Element>> batches;
    batches.reserve((elements.size() + size - 1) / size);
    for (std::size_t start = 0; start < elements.size(); start += size) {
        const std::size_t end = std::min(start + size, elements.size());
        batches.emplace_back(elements.begin() + static_cast<std::ptrdiff_t>(start),
                             elements.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return batches;
}

// The elements in first-occurrence order, later duplicates dropped.
template <typename Element>
std::vector<Element> orderedSet(const std::vector<Element>& elements) {
    std::unordered_set<Element> seen;
    std::vector<Element> unique;
    for (const Element& element : elements) {
        if (seen.insert(element).second) unique.push_back(element);
    }
    return unique;
}

// The strings that match the shell-style pattern (fnmatch without flags).
inline std::vector<std::string> matching(const std::vector<std::string>& strings, const std::string& glob) {
    std::vector<std::string> matches;
    for (const std::string& text : strings) {
        if (fnmatch(glob.c_str(), text.c_str(), 0) == 0) matches.push_back(text);
    }
    return matches;
}

}  // namespace FendralCore
