#pragma once

#include <functional>
#include <map>
#include <string>

#include "Platform/ML/MultiArray.hpp"

namespace Platform::ML {

// Named model inputs or outputs.
using FeatureMap = std::map<std::string, MultiArray, std::less<>>;

}  // namespace Platform::ML
