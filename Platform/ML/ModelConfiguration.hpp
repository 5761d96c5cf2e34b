#pragma once

#include <memory>

#include "Platform/ML/ComputeUnits.hpp"

namespace Platform::ML {

namespace Primitives {
class WorkerPool;
}

// Precision of the audio encoder's matrix products and of the text decoder's cross-attention projections
// of the encoder output, which run once per window. bfloat16 halves the work where the processor
// multiplies it (AVX512-BF16), at about three significant digits per product; elsewhere, and by
// default, products are single precision.
enum class ProductPrecision { single, bfloat16 };

// The weights the matrix products read. int8 rounds a half-precision folder's matrices to int8 with one
// scale per output row at load (a pass over the weights, and half their memory afterwards); products
// then round their activations to int8 row by row and sum exactly in integers.
enum class WeightPrecision { asStored, int8 };

struct ModelConfiguration {
    ComputeUnits computeUnits = ComputeUnits::all;
    ProductPrecision productPrecision = ProductPrecision::single;
    WeightPrecision weightPrecision = WeightPrecision::asStored;
    // The threads the model loads and predicts on, its owner's budget; null means the process's
    // default pool.
    std::shared_ptr<Primitives::WorkerPool> workers;
};

}  // namespace Platform::ML
