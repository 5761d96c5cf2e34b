#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace FendralCore {

// A random (version 4) universally unique identifier, used to key per-window state.
class UUID {
public:
    static UUID random();

    // Upper-case hexadecimal in the 8-4-4-4-12 grouping.
    std::string uuidString() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace FendralCore

template <>
struct std::hash<FendralCore::UUID> {
    std::size_t operator()(const FendralCore::UUID& uuid) const noexcept;
};
