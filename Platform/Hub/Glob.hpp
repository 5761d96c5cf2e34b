#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Platform::Hub {

// Shell-style matching in which "*" also crosses "/", so "folder/*" takes a whole subtree.
bool globMatches(const std::string& pattern, const std::string& name);
bool globMatchesAny(const std::vector<std::string>& patterns, const std::string& name);

}  // namespace Platform::Hub
