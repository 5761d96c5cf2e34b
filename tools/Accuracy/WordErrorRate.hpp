#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tools::Accuracy {

// The fewest word edits that turn a reference into a hypothesis, by kind. Counts add up, so a
// corpus rate is the sum of its sentences' counts, not the mean of their rates.
struct WordErrors {
    std::size_t substitutions = 0;
    std::size_t deletions = 0;   // reference words the hypothesis lacks
    std::size_t insertions = 0;  // hypothesis words the reference lacks
    std::size_t referenceWords = 0;

    std::size_t errors() const { return substitutions + deletions + insertions; }
    // Errors per reference word; over an empty reference, 0 without errors and infinity with some.
    double rate() const;

    WordErrors& operator+=(const WordErrors& other);
    friend bool operator==(const WordErrors&, const WordErrors&) = default;
};

// Word-level edit distance. Among alignments with the fewest edits, the one with the most
// substitutions, then the most deletions, so that equal inputs always count alike.
WordErrors countWordErrors(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis);

// The errors of an English transcript against its reference text, both normalised alike.
WordErrors englishWordErrors(std::string_view referenceText, std::string_view hypothesisText);

}  // namespace tools::Accuracy
