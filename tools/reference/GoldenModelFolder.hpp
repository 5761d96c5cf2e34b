#pragma once

#include <filesystem>
#include <vector>

#include "Platform/ML/Whisper/WhisperGeometry.hpp"

namespace tools::Reference {

// The small Whisper model the goldens are computed for: width 32, two layers of two heads each way,
// 80 mel bins, seed 11, alignment heads (0, 1) and (1, 0).
Platform::ML::Whisper::WhisperGeometry goldenGeometry();
inline constexpr std::uint64_t goldenSeed = 11;
Platform::ML::Whisper::AlignmentHeads goldenAlignmentHeads();

// Writes the golden model folder for the tokenizer (which decides vocabulary and language mode).
//
// The weights are the seeded maker's, except that attention query and key projections and the
// decoder's embeddings are scaled by 8 (exactly, a power of two): at initialisation scale the
// attention is almost uniform and the logits tiny, and a golden would not tell a wrong mask, head
// or position from the right one.
//
// The eager-end variant also scales the end token's embedding row by eagerEndScale (a power of two,
// so exactly). The output logits are tied to that matrix, so the end token ranks near the top at some
// steps: a search then has a sequence finish by itself while others stay live. At 8 it often ends the
// search at its first step; at 2 the searches where an early end won were too close to call.
enum class GoldenVariant { plain, eagerEnd };
inline constexpr float eagerEndScale = 4.0f;
std::vector<std::filesystem::path> makeGoldenModelFolder(const std::filesystem::path& folder,
                                                         const std::filesystem::path& tokenizerDirectory,
                                                         GoldenVariant variant = GoldenVariant::plain);

}  // namespace tools::Reference
