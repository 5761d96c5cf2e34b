#pragma once

#include "Platform/ML/ComputeUnits.hpp"

namespace Platform::ML {

// Precision of the audio encoder's matrix products and of the text decoder's cross-attention projections
// of the encoder output, which run once per window. bfloat16 halves the work where the processor
// multiplies it (AVX512-BF16), at about three significant digits per product; elsewhere, and by
// default, products are single precision.
enum class ProductPrecision { single, bfloat16 };

struct ModelConfiguration {
    ComputeUnits computeUnits = ComputeUnits::all;
    ProductPrecision productPrecision = ProductPrecision::single;
};

}  // namespace Platform::ML
