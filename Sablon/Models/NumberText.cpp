/*
 * Turns floating-point numbers into text, either in the shortest form that reads back to the same
 * value or with a fixed number of decimals.
 */
#include "Sablon/Models/NumberText.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace Sablon {

namespace {

template <typename Number>
std::string shortestText(Number value) {
    // NaN and infinity leave early, or the suffix step below would turn them into "nan.0" and
    // "inf.0".
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), result.ptr);
    // 2.0 arrives here as "2" and becomes "2.0", while "0.1" and "1e+16" stay as they are.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::string shortestDecimal(double value) { return shortestText(value); }

std::string shortestDecimal(float value) { return shortestText(value); }

std::string shortestDigits(float value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return {buffer.data(), result.ptr};
}

std::string fixedDecimals(double value, int places) {
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.*f", places, value);
    return buffer.data();
}

}  // namespace Sablon
