/*
 * Maps a word timing to and from JSON through one table of keys and members, and hashes it for
 * unordered containers.
 */
#include "Sablon/Models/WordTiming.hpp"

#include "Sablon/Models/Coding/FieldCoding.hpp"
#include "Sablon/Models/Coding/Hashing.hpp"

namespace Sablon::Coding {

namespace {

const auto fields = std::make_tuple(field("word", &WordTiming::word), field("tokens", &WordTiming::tokens),
                                    field("start", &WordTiming::start), field("end", &WordTiming::end),
                                    field("probability", &WordTiming::probability));

}  // namespace

Json Codec<WordTiming>::encode(const WordTiming& word) { return encodeFields(word, fields); }

WordTiming Codec<WordTiming>::decode(const Json& json, const std::string& codingPath) {
    return decodeFields(json, codingPath, fields);
}

}  // namespace Sablon::Coding

// Covers the same five members that operator== compares. A member dropped from that comparison
// must be dropped here too, or equal words could hash differently.
std::size_t std::hash<Sablon::WordTiming>::operator()(const Sablon::WordTiming& word) const {
    return Sablon::combinedHash(word.word, Sablon::sequenceHash(word.tokens), word.start, word.end,
                                word.probability);
}
