#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

// The two audio sources the application sends; the raw value is the frame kind on the wire.
enum class Source : std::uint8_t { system = 0, mic = 1 };

constexpr std::optional<Source> sourceFromRawValue(std::uint8_t rawValue) {
    if (rawValue == 0) return Source::system;
    if (rawValue == 1) return Source::mic;
    return std::nullopt;
}

constexpr std::string_view name(Source source) { return source == Source::system ? "system" : "mic"; }

}  // namespace orvane
