/*
 * Scores a transcript against a reference: both texts are split into normalised words, then the
 * edit distance between the two lists is divided by the reference length. Words match only when
 * exactly equal, so both lists need the same normalisation.
 */
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace orvane::testing {

// Lower-case words of a text, its punctuation dropped ("It's late." gives "it's", "late").
inline std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // The added space closes a word that ends the text, since words are stored only at a
    // separator.
    for (const char character : text + ' ') {
        const auto byte = static_cast<unsigned char>(character);
        if (std::isalnum(byte) || character == '\'') {
            word += static_cast<char>(std::tolower(byte));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// Word edits (substitutions, insertions, deletions) from the reference to the hypothesis, per reference word.
inline double wordErrorRate(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis) {
    // Two rows suffice: previous[c] is the cost of turning the reference words handled so far into
    // the first c hypothesis words.
    std::vector<std::size_t> previous(hypothesis.size() + 1), current(hypothesis.size() + 1);
    for (std::size_t column = 0; column <= hypothesis.size(); ++column) previous[column] = column;
    for (std::size_t row = 1; row <= reference.size(); ++row) {
        current[0] = row;
        for (std::size_t column = 1; column <= hypothesis.size(); ++column) {
            const std::size_t substitution = previous[column - 1] + (reference[row - 1] == hypothesis[column - 1] ? 0 : 1);
            current[column] = std::min({substitution, previous[column] + 1, current[column - 1] + 1});
        }
        std::swap(previous, current);
    }
    // The last swap left the finished row in previous. Extra words can push the rate above 1.
    return reference.empty() ? 0.0 : static_cast<double>(previous[hypothesis.size()]) / static_cast<double>(reference.size());
}

}  // namespace orvane::testing
