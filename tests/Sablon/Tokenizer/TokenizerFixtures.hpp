/*
 * Gives tokenizer tests the paths of fixture folders and shared wrappers, each built from its
 * folder on first use.
 */
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "Platform/Tokenizers/BpeTokenizer.hpp"
#include "Platform/Tokenizers/TokenizerFiles.hpp"
#include "Sablon/Tokenizer/WhisperTokenizerWrapper.hpp"

namespace TokenizerFixtures {

inline std::filesystem::path folder(const std::string& name) { return std::filesystem::path(FENDRAL_FIXTURES) / name; }

// Fixture wrappers are built once per test program: loading one takes tens of milliseconds.
inline const Sablon::WhisperTokenizerWrapper& wrapper(const std::string& name) {
    static std::map<std::string, std::unique_ptr<Sablon::WhisperTokenizerWrapper>> cache;
    // A new name starts as a null entry. If reading its files throws, the entry stays null and the
    // next call tries again.
    auto& entry = cache[name];
    if (!entry) {
        const auto location = folder(name);
        auto tokenizer = std::make_shared<const Platform::Tokenizers::BpeTokenizer>(
            *Platform::Tokenizers::readTokenizerConfig(location), Platform::Tokenizers::readTokenizerData(location), true);
        entry = std::make_unique<Sablon::WhisperTokenizerWrapper>(std::move(tokenizer), location);
    }
    // The map owns the wrapper and nothing is erased, so the reference stays valid while later
    // names are added.
    return *entry;
}

}  // namespace TokenizerFixtures
