/*
 * Joins the components of a repository glob up to the first one containing "*", the only character
 * treated as a wildcard.
 */
#include "FendralCore/ModelManagement/RepositoryPattern.hpp"

#include <sstream>

namespace FendralCore {

std::optional<std::string> literalPrefix(const std::string& pattern) {
    std::istringstream components(pattern);
    std::string component;
    std::string prefix;
    while (std::getline(components, component, '/')) {
        if (component.empty()) continue;
        if (component.find('*') != std::string::npos) break;
        prefix += prefix.empty() ? component : "/" + component;
    }
    if (prefix.empty()) return std::nullopt;
    return prefix;
}

}  // namespace FendralCore
