#pragma once

#include <string>

#include "Sablon/Models/Coding/JSONCoding.hpp"

namespace Sablon {

// A window that gave no text in the language asked while the model heard its speech as another: the
// window's times in seconds and the language it heard, with the probability it gave it.
struct ForeignSpeechWindow {
    float start = 0;
    float end = 0;
    std::string language{};
    float probability = 0;

    friend bool operator==(const ForeignSpeechWindow&, const ForeignSpeechWindow&) = default;
};

namespace Coding {

template <>
struct Codec<ForeignSpeechWindow> {
    static Json encode(const ForeignSpeechWindow& window);
    static ForeignSpeechWindow decode(const Json& json, const std::string& codingPath);
};

}  // namespace Coding
}  // namespace Sablon
