#pragma once

#include <string>
#include <vector>

namespace tools::Accuracy {

// Lower-case words with numbers spelled out turned into digits, so that "twenty-one" (already split
// at the hyphen), "21" and "twenty one" compare equal:
// - cardinals with "hundred" .. "trillion" and an "and" inside ("one hundred and five" -> "105");
// - years said in pairs ("nineteen ninety five" -> "1995", "twenty twenty" -> "2020");
// - digits said one by one stay separate ("one two three" -> "1 2 3");
// - ordinals ("twenty first" -> "21st"), decimals ("three point one four" -> "3.14");
// - "percent" after a number ("5%"), and dollars, cents, pounds and euros after one ("$5", "¢5",
//   "£5", "€5"), whether the number was spelled out or written in digits.
std::vector<std::string> withNumbersAsDigits(const std::vector<std::string>& words);

}  // namespace tools::Accuracy
