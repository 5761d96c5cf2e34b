#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Sablon {

// A bitmap of 32-bit pixels, 8 bits per component in device RGB with premultiplied alpha first,
// little-endian, rows of width × 4 bytes.
struct WaveformImage {
    static constexpr std::size_t bytesPerPixel = 4;

    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> pixels{};

    std::size_t bytesPerRow() const { return width * bytesPerPixel; }
};

}  // namespace Sablon
