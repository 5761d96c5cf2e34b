#pragma once

#include <string>

namespace Sablon {

// Shortest text that reads back to the same value, always with a decimal point or exponent
// ("2.0", "0.1", "1e+16", "inf"): the form log lines and reports print numbers in.
std::string shortestDecimal(double value);
std::string shortestDecimal(float value);

// Shortest text that reads back to the same float, without an added decimal point ("1", "0.25").
std::string shortestDigits(float value);

// Fixed-point text with `places` decimals ("%.2f" for two).
std::string fixedDecimals(double value, int places = 2);

}  // namespace Sablon
