#pragma once

#include <stdexcept>
#include <string>

namespace Platform::Tokenizers {

// A tokenizer that cannot be read or built: missing or corrupt files, an unsupported kind.
class TokenizerError : public std::runtime_error {
public:
    explicit TokenizerError(const std::string& message) : std::runtime_error(message) {}
    std::string description() const { return what(); }
};

}  // namespace Platform::Tokenizers
