/*
 * Joins a shape's dimensions with commas inside square brackets, giving "[]" for a shape without
 * dimensions.
 */
#include "Platform/ML/ModelFiles/ShapeText.hpp"

namespace Platform::ML::ModelFiles {

std::string shapeText(const MultiArray::Shape& shape) {
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (i) text += ", ";
        text += std::to_string(shape[i]);
    }
    return text + "]";
}

}  // namespace Platform::ML::ModelFiles
