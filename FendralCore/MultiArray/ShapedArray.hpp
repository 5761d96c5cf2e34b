#pragma once

#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Platform/ML/MultiArray.hpp"

namespace FendralCore {

// A typed array with its own copy of the scalars, in row-major order.
template <typename Scalar>
struct ShapedArray {
    Platform::ML::MultiArray::Shape shape;
    std::vector<Scalar> scalars;

    // Copies the array's elements; its element type must be Scalar (std::logic_error otherwise).
    static ShapedArray fromMultiArray(const Platform::ML::MultiArray& array) {
        const auto values = array.values<Scalar>();
        return {array.shape(), std::vector<Scalar>(values.begin(), values.end())};
    }

    // Throws std::invalid_argument when the scalars do not fill the shape.
    Platform::ML::MultiArray toMultiArray() const {
        return Platform::ML::MultiArray::from<Scalar>(shape, scalars);
    }

    friend bool operator==(const ShapedArray&, const ShapedArray&) = default;
};

}  // namespace FendralCore
