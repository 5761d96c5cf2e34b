/*
 * Measures how far timed words lie from the known starts and ends of phrases. Both sides are
 * normalised to plain words and paired by longest common subsequence; then the first and last word
 * of each phrase, where paired, are compared with the phrase's times, and the differences are
 * summed up as mean, median, 90th percentile and worst.
 */
#include "PhraseBoundaries.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <string>

#include "tools/Accuracy/EnglishTextNormalizer.hpp"

namespace bench::accuracy {

namespace {

// For each reference word, the hypothesis word it is paired with in a longest common subsequence.
std::vector<std::optional<std::size_t>> matchedWords(const std::vector<std::string>& reference,
                                                     const std::vector<std::string>& hypothesis) {
    const auto columns = hypothesis.size() + 1;
    // Each cell holds the longest common length of the words from its row and column on. The extra
    // row and column stay 0 for the empty rest, and filling runs backwards because a cell needs
    // those after it.
    std::vector<std::uint32_t> common((reference.size() + 1) * columns, 0);
    const auto at = [&](std::size_t row, std::size_t column) -> std::uint32_t& { return common[row * columns + column]; };
    for (std::size_t row = reference.size(); row-- > 0;) {
        for (std::size_t column = hypothesis.size(); column-- > 0;) {
            at(row, column) = reference[row] == hypothesis[column] ? at(row + 1, column + 1) + 1
                                                                   : std::max(at(row + 1, column), at(row, column + 1));
        }
    }
    std::vector<std::optional<std::size_t>> matches(reference.size());
    // Walks forward along the best remaining length: "a b c" against "a c" pairs a with 0, leaves
    // b unpaired and pairs c with 1.
    for (std::size_t row = 0, column = 0; row < reference.size() && column < hypothesis.size();) {
        if (reference[row] == hypothesis[column]) matches[row++] = column++;
        else if (at(row + 1, column) >= at(row, column + 1)) ++row;
        else ++column;
    }
    return matches;
}

}  // namespace

BoundaryErrors phraseBoundaryErrors(const std::vector<TimedPhrase>& phrases, const std::vector<TimedWord>& words) {
    std::vector<std::string> reference;
    std::vector<std::pair<std::size_t, std::size_t>> phraseWords;  // first and past-last reference word
    for (const auto& phrase : phrases) {
        const auto first = reference.size();
        for (auto& word : tools::Accuracy::normalizedEnglishWords(phrase.text)) reference.push_back(std::move(word));
        phraseWords.emplace_back(first, reference.size());
    }
    // A timed word may normalise to several words or none; each keeps the times of its word.
    std::vector<std::string> hypothesis;
    // Points into words, parallel to hypothesis.
    std::vector<const TimedWord*> timeOf;
    for (const auto& word : words) {
        for (auto& piece : tools::Accuracy::normalizedEnglishWords(word.word)) {
            hypothesis.push_back(std::move(piece));
            timeOf.push_back(&word);
        }
    }
    const auto matches = matchedWords(reference, hypothesis);
    BoundaryErrors errors;
    std::vector<double> measured;
    const auto measure = [&](const std::optional<std::size_t>& match, double truth, double TimedWord::*time) {
        // Counted even without a match, so that boundaries minus measured is the number missed.
        ++errors.boundaries;
        if (match) measured.push_back(std::abs(timeOf[*match]->*time - truth));
    };
    for (std::size_t index = 0; index < phrases.size(); ++index) {
        const auto [first, end] = phraseWords[index];
        // A phrase that normalises to no words has no first or last word to look up.
        if (first == end) continue;
        measure(matches[first], phrases[index].start, &TimedWord::start);
        measure(matches[end - 1], phrases[index].end, &TimedWord::end);
    }
    errors.measured = measured.size();
    // Leaves the times at 0; rank and the mean need at least one value.
    if (measured.empty()) return errors;
    std::sort(measured.begin(), measured.end());
    // The nearest rank: the error that this share of the boundaries do not exceed.
    const auto rank = [&](double share) {
        // Of 4 values, 0.5 gives the 2nd smallest and 0.9, from 3.6 rounded up, the 4th.
        return measured[static_cast<std::size_t>(std::ceil(share * static_cast<double>(measured.size()))) - 1];
    };
    errors.meanSeconds = std::accumulate(measured.begin(), measured.end(), 0.0) / static_cast<double>(measured.size());
    errors.medianSeconds = rank(0.5);
    errors.p90Seconds = rank(0.9);
    errors.worstSeconds = measured.back();
    return errors;
}

}  // namespace bench::accuracy
