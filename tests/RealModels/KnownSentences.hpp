#pragma once

#include <array>

#include "SpokenAudio.hpp"

namespace RealModels {

// Sentences written for the tests: everyday words, numbers, contractions and a question.
inline constexpr std::array knownSentences = {
    "The quick brown fox jumps over the lazy dog.",
    "Please call Stella and ask her to bring these things with her from the store.",
    "It's twenty past seven and the train hasn't arrived yet.",
    "We need three hundred and fifty chairs for the meeting on Friday.",
    "The weather will be sunny in the morning with light rain in the evening.",
    "Turn left at the second traffic light and keep going until you see the river.",
    "Our flight leaves at nine in the morning, so we should get up early.",
    "The library opens at ten and closes at six on weekdays.",
    "Can you send me the report before the end of the day?",
    "He's been working on this project for almost two years.",
    "Fresh bread and hot coffee make a good breakfast.",
    "My sister bought a small house near the old harbor last spring.",
};

// espeak-ng's British English at its own rate, and American English slower and lower.
inline const std::array<Voice, 2> knownVoices = {Voice{}, Voice{"-v", "en-us", "-s", "150", "-p", "40"}};

}  // namespace RealModels
