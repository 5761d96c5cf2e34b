/*
 * Both conversions fetch the active kernel table on each call and hand the whole range to one
 * kernel, without the worker pool.
 */
#include "Platform/ML/Primitives/HalfConversion.hpp"

#include "Platform/ML/Primitives/Kernels.hpp"

namespace Platform::ML::Primitives {

void widen(const Float16* source, float* destination, std::int64_t count) {
    activeKernels().widen(source, destination, count);
}

void narrow(const float* source, Float16* destination, std::int64_t count) {
    activeKernels().narrow(source, destination, count);
}

}  // namespace Platform::ML::Primitives
