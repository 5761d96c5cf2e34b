#pragma once

#include <cstdint>
#include <optional>

#include "Platform/ML/MultiArray.hpp"

namespace Sablon {

// Turns log-mel features into encoder embeddings; callers may supply their own stage.
class AudioEncoding {
public:
    virtual ~AudioEncoding() = default;

    // Width of the embeddings, as the loaded model declares it.
    virtual std::optional<std::int64_t> embedSize() const = 0;

    // The embeddings of one window's features; nothing when the stage has none.
    virtual std::optional<Platform::ML::MultiArray> encodeFeatures(const Platform::ML::MultiArray& features) = 0;
};

}  // namespace Sablon
