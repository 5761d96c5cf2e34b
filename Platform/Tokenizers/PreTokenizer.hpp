#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace Platform::Tokenizers {

// Splits text into the pieces BPE works on, with GPT-2's pattern: contractions, runs of letters,
// runs of digits, runs of other symbols (each with one optional leading space), and white space.
class PreTokenizer {
public:
    explicit PreTokenizer(bool addPrefixSpace);
    ~PreTokenizer();
    PreTokenizer(PreTokenizer&&) noexcept;
    PreTokenizer& operator=(PreTokenizer&&) noexcept;

    std::vector<std::string> split(std::string_view text) const;

private:
    bool addPrefixSpace_;
    std::unique_ptr<icu::RegexPattern> pattern_;
};

}  // namespace Platform::Tokenizers
