#pragma once

#include <string>

#include "Platform/ML/MultiArray.hpp"

namespace Platform::ML::ModelFiles {

// "[1, 384, 1, 1500]": shapes as error messages show them.
std::string shapeText(const MultiArray::Shape& shape);

}  // namespace Platform::ML::ModelFiles
