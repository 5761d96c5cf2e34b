/*
 * Scores a transcript against its reference by word-level edit distance, keeping the edits apart
 * by kind. Both texts are normalised to words, then a table of prefix alignments is filled row by
 * row, each cell picking the best of a match or substitution, a deletion and an insertion. The
 * last cell, given the reference length, is the result, which can be summed over sentences before
 * its rate is taken.
 */
#include "tools/Accuracy/WordErrorRate.hpp"

#include <limits>
#include <tuple>

#include "tools/Accuracy/EnglishTextNormalizer.hpp"

namespace tools::Accuracy {

namespace {

// The best alignment of two prefixes, by total edits, then most substitutions, then most deletions.
bool better(const WordErrors& candidate, const WordErrors& incumbent) {
    // The substitution and deletion counts are swapped between the sides, so more of them wins
    // once the errors are equal: 2 candidate substitutions against 1 compares 1 < 2, which is
    // true. A full tie keeps the incumbent.
    return std::tuple(candidate.errors(), incumbent.substitutions, incumbent.deletions) <
           std::tuple(incumbent.errors(), candidate.substitutions, candidate.deletions);
}

WordErrors withOneMore(WordErrors errors, std::size_t WordErrors::*kind) {
    ++(errors.*kind);
    return errors;
}

}  // namespace

double WordErrors::rate() const {
    if (referenceWords == 0) return errors() == 0 ? 0.0 : std::numeric_limits<double>::infinity();
    return static_cast<double>(errors()) / static_cast<double>(referenceWords);
}

WordErrors& WordErrors::operator+=(const WordErrors& other) {
    substitutions += other.substitutions;
    deletions += other.deletions;
    insertions += other.insertions;
    referenceWords += other.referenceWords;
    return *this;
}

// One row per reference word; a cell holds the best alignment of the reference prefix with the
// hypothesis prefix, so memory grows with the hypothesis alone.
WordErrors countWordErrors(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis) {
    std::vector<WordErrors> row(hypothesis.size() + 1);
    // Against an empty reference prefix, every hypothesis word is an insertion.
    for (std::size_t column = 1; column < row.size(); ++column) row[column].insertions = column;
    for (const auto& referenceWord : reference) {
        std::vector<WordErrors> next(row.size());
        next[0] = withOneMore(row[0], &WordErrors::deletions);
        for (std::size_t column = 1; column < row.size(); ++column) {
            // Equal words take the diagonal cell unchanged, at no cost.
            auto best = referenceWord == hypothesis[column - 1] ? row[column - 1]
                                                                 : withOneMore(row[column - 1], &WordErrors::substitutions);
            if (const auto deletion = withOneMore(row[column], &WordErrors::deletions); better(deletion, best)) best = deletion;
            if (const auto insertion = withOneMore(next[column - 1], &WordErrors::insertions); better(insertion, best)) {
                best = insertion;
            }
            next[column] = best;
        }
        row = std::move(next);
    }
    auto errors = row.back();
    errors.referenceWords = reference.size();
    return errors;
}

WordErrors englishWordErrors(std::string_view referenceText, std::string_view hypothesisText) {
    return countWordErrors(normalizedEnglishWords(referenceText), normalizedEnglishWords(hypothesisText));
}

}  // namespace tools::Accuracy
