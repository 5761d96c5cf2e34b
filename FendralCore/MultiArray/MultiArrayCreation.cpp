/*
 * Derives image dimensions from a shape and builds int32 arrays from 64-bit values, refusing what
 * does not fit instead of wrapping or truncating.
 */
#include "FendralCore/MultiArray/MultiArrayCreation.hpp"

#include <limits>
#include <stdexcept>
#include <string>

namespace FendralCore {

using Platform::ML::MultiArray;

std::optional<PixelBufferGeometry> pixelBuffer(const MultiArray::Shape& shape) {
    if (shape.empty()) return std::nullopt;
    PixelBufferGeometry geometry{shape.back(), 1};
    for (std::size_t index = 0; index + 1 < shape.size(); ++index) {
        // Shape [2, 3, 4] gives height 1 × 2 × 3 = 6 and width 4, and a single dimension gives
        // height 1. A product beyond 64 bits yields nothing.
        if (shape[index] < 1 || __builtin_mul_overflow(geometry.height, shape[index], &geometry.height)) {
            return std::nullopt;
        }
    }
    if (geometry.width < 1) return std::nullopt;
    return geometry;
}

MultiArray multiArrayFrom(const std::vector<std::int64_t>& values, std::size_t dims) {
    if (dims == 0) throw std::invalid_argument("multiArrayFrom: dims must be at least 1");
    MultiArray::Shape shape(dims, 1);
    shape.back() = static_cast<std::int64_t>(values.size());
    // Uninitialised contents are fine because the loop either writes every element or throws
    // before the array is returned.
    MultiArray array(shape, Platform::ML::MultiArrayDataType::int32, MultiArray::Contents::uninitialised);
    std::int32_t* elements = array.mutableDataPointer<std::int32_t>();
    for (std::size_t index = 0; index < values.size(); ++index) {
        // The check has to precede the cast, which would turn 4294967297 into 1.
        if (values[index] < std::numeric_limits<std::int32_t>::min() ||
            values[index] > std::numeric_limits<std::int32_t>::max()) {
            throw std::invalid_argument("multiArrayFrom: " + std::to_string(values[index]) +
                                        " does not fit in 32 bits");
        }
        elements[index] = static_cast<std::int32_t>(values[index]);
    }
    return array;
}

}  // namespace FendralCore
