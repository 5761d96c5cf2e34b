#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "FendralCore/Errors/MLMultiArrayCreationError.hpp"
#include "Platform/ML/MultiArray.hpp"

namespace FendralCore {

// Geometry of the half-float image that backs a half-precision array: the last dimension is the
// width, the product of the others the height.
struct PixelBufferGeometry {
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const PixelBufferGeometry&, const PixelBufferGeometry&) = default;
};

// Nothing for a shape that no image can hold (empty, or with a dimension below 1).
std::optional<PixelBufferGeometry> pixelBuffer(const Platform::ML::MultiArray::Shape& shape);

// An array of the shape and type, filled with the initial value when its type is the array's
// element type (Float16, float, int32_t or double); any other initial value leaves it as allocated.
// Half-precision arrays need a shape that pixelBuffer accepts, else MLMultiArrayCreationError.
template <typename Initial>
Platform::ML::MultiArray initMultiArray(const Platform::ML::MultiArray::Shape& shape,
                                        Platform::ML::MultiArrayDataType dataType, Initial initialValue) {
    using Platform::ML::MultiArray;
    if (dataType == Platform::ML::MultiArrayDataType::float16 && !pixelBuffer(shape)) {
        throw MLMultiArrayCreationError::pixelBufferFailed();
    }
    constexpr bool fillable = Platform::ML::isMultiArrayElement<Initial>;
    if constexpr (fillable) {
        if (dataType == Platform::ML::multiArrayDataTypeOf<Initial>()) {
            MultiArray array(shape, dataType, MultiArray::Contents::uninitialised);
            std::fill_n(array.mutableDataPointer<Initial>(), array.count(), initialValue);
            return array;
        }
    }
    return MultiArray(shape, dataType);
}

// An int32 array of shape [1, ..., 1, values.size()] with `dims` dimensions holding the values.
// Throws std::invalid_argument for dims 0 or a value outside the 32-bit range.
Platform::ML::MultiArray multiArrayFrom(const std::vector<std::int64_t>& values, std::size_t dims);

}  // namespace FendralCore
