/*
 * Matches names against shell patterns with the C library's fnmatch.
 */
#include "Platform/Hub/Glob.hpp"

#include <fnmatch.h>

#include <algorithm>

namespace Platform::Hub {

bool globMatches(const std::string& pattern, const std::string& name) {
    // Without FNM_PATHNAME in the flags, "*" also matches "/".
    return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

// An empty pattern list matches nothing.
bool globMatchesAny(const std::vector<std::string>& patterns, const std::string& name) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return globMatches(pattern, name); });
}

}  // namespace Platform::Hub
