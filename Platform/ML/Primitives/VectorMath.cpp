/*
 * Forwards exponential, softmax and error function to the kernel table returned by
 * activeKernels(), so callers never name an instruction set; no argument is checked or changed on
 * the way.
 */
#include "Platform/ML/Primitives/VectorMath.hpp"

#include "Platform/ML/Primitives/Kernels.hpp"

namespace Platform::ML::Primitives {

void exponential(const float* values, float* results, std::int64_t count) {
    activeKernels().exponential(values, results, count);
}

void softmax(float* values, std::int64_t count) { activeKernels().softmax(values, count); }

void errorFunction(const float* values, float* results, std::int64_t count) {
    activeKernels().errorFunction(values, results, count);
}

}  // namespace Platform::ML::Primitives
