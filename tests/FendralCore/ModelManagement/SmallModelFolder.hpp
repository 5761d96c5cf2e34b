#pragma once

#include <filesystem>

#include "Platform/ML/Support/TemporaryModelFolder.hpp"

// A small model folder with seeded random weights, made once per test program.
inline const std::filesystem::path& smallModelFolder() {
    static const Platform::ML::Testing::TemporaryModelFolder folder(
        Platform::ML::Testing::TemporaryModelFolder::Options{.geometry = "test-16",
                                                             .tokenizer = "whisper-en-tokenizer"});
    return folder.path();
}
