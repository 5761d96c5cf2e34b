#pragma once

#include <filesystem>
#include <string>

#include "tools/ModelFolder/RandomModelFolder.hpp"
#include "tools/ModelFolder/TemporaryModelFolder.hpp"

namespace orvane::testing {

// A seeded random English model small enough to transcribe in milliseconds, made once per program.
inline std::string smallModelFolder() {
    static const tools::ModelFolder::TemporaryModelFolder folder(
        {.geometry = *tools::ModelFolder::namedGeometry("test-64"),
         .seed = 5,
         .tokenizerDirectory = std::filesystem::path(FENDRAL_FIXTURES) / "whisper-en-tokenizer",
         .alignmentHeads = std::nullopt});
    return folder.path().string();
}

// The same with the multilingual vocabulary.
inline std::string smallMultilingualModelFolder() {
    static const tools::ModelFolder::TemporaryModelFolder folder(
        {.geometry = *tools::ModelFolder::namedGeometry("test-64"),
         .seed = 5,
         .tokenizerDirectory = std::filesystem::path(FENDRAL_FIXTURES) / "whisper-multilingual-tokenizer",
         .alignmentHeads = std::nullopt});
    return folder.path().string();
}

inline std::string smallModelName() { return std::filesystem::path(smallModelFolder()).filename().string(); }

}  // namespace orvane::testing
