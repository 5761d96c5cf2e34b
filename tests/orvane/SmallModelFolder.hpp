#pragma once

#include <filesystem>
#include <string>

#include "tools/ModelFolder/RandomModelFolder.hpp"
#include "tools/ModelFolder/TemporaryModelFolder.hpp"

namespace orvane::testing {

// A seeded random model small enough to transcribe in milliseconds, with one of the fixture vocabularies.
inline tools::ModelFolder::RandomModelFolderOptions smallModel(const char* vocabulary) {
    return {.geometry = *tools::ModelFolder::namedGeometry("test-64"),
            .seed = 5,
            .tokenizerDirectory = std::filesystem::path(FENDRAL_FIXTURES) / vocabulary,
            .alignmentHeads = std::nullopt};
}

// English-only, made once per program.
inline std::string smallModelFolder() {
    static const tools::ModelFolder::TemporaryModelFolder folder(smallModel("whisper-en-tokenizer"));
    return folder.path().string();
}

inline std::string smallMultilingualModelFolder() {
    static const tools::ModelFolder::TemporaryModelFolder folder(smallModel("whisper-multilingual-tokenizer"));
    return folder.path().string();
}

inline std::string smallModelName() { return std::filesystem::path(smallModelFolder()).filename().string(); }

}  // namespace orvane::testing
