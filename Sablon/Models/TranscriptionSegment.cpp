/*
 * Gives segments their JSON form, a search by start time and a hash. JSON goes both ways through
 * one field table, while the hash lists the members by hand, so a new member should be added to
 * both. The hash takes in the same members as the defaulted equality.
 */
#include "Sablon/Models/TranscriptionSegment.hpp"

#include <algorithm>

#include "Sablon/Models/Coding/FieldCoding.hpp"
#include "Sablon/Models/Coding/Hashing.hpp"

namespace Sablon {

// Starts are compared as exact floats, so a shifted or recomputed time matches only if it comes
// out as the very same value.
bool contains(const std::vector<TranscriptionSegment>& segments, const TranscriptionSegment& segment) {
    return std::any_of(segments.begin(), segments.end(),
                       [&](const TranscriptionSegment& element) { return element.start == segment.start; });
}

namespace Coding {

namespace {

const auto fields = std::make_tuple(
    field("id", &TranscriptionSegment::id),
    field("seek", &TranscriptionSegment::seek),
    field("start", &TranscriptionSegment::start),
    field("end", &TranscriptionSegment::end),
    field("text", &TranscriptionSegment::text),
    field("tokens", &TranscriptionSegment::tokens),
    field("tokenLogProbs", &TranscriptionSegment::tokenLogProbs),
    field("temperature", &TranscriptionSegment::temperature),
    field("avgLogprob", &TranscriptionSegment::avgLogprob),
    field("compressionRatio", &TranscriptionSegment::compressionRatio),
    field("noSpeechProb", &TranscriptionSegment::noSpeechProb),
    field("words", &TranscriptionSegment::words),
    field("language", &TranscriptionSegment::language));

}  // namespace

Json Codec<TranscriptionSegment>::encode(const TranscriptionSegment& segment) { return encodeFields(segment, fields); }

TranscriptionSegment Codec<TranscriptionSegment>::decode(const Json& json, const std::string& codingPath) {
    return decodeFields(json, codingPath, fields);
}

}  // namespace Coding
}  // namespace Sablon

std::size_t std::hash<Sablon::TranscriptionSegment>::operator()(const Sablon::TranscriptionSegment& segment) const {
    // Starting from the count lets tokens with empty maps still affect the hash. Boundaries
    // between maps are not mixed in: maps with keys {1}, {2} hash like {1, 2}, {} for equal
    // values, a collision that equality settles.
    std::size_t logProbsHash = segment.tokenLogProbs.size();
    for (const auto& logProbs : segment.tokenLogProbs) {
        for (const auto& [token, logProb] : logProbs) {
            logProbsHash = Sablon::mixedHash(logProbsHash, Sablon::combinedHash(token, logProb));
        }
    }
    // Zero stands for absent words, but a list might hash to zero too, so has_value is mixed in
    // below to tell them apart.
    const std::size_t wordsHash = segment.words ? Sablon::sequenceHash(*segment.words) : 0;
    return Sablon::combinedHash(segment.id, segment.seek, segment.start, segment.end, segment.text,
                                Sablon::sequenceHash(segment.tokens), logProbsHash, segment.temperature,
                                segment.avgLogprob, segment.compressionRatio, segment.noSpeechProb,
                                segment.words.has_value(), wordsHash, segment.language.value_or(std::string()),
                                segment.language.has_value());
}
