#include "Sablon/Models/WordTiming.hpp"

#include "Sablon/Models/Coding/Hashing.hpp"

namespace Sablon::Coding {

Json Codec<WordTiming>::encode(const WordTiming& word) {
    return Json{{"word", word.word},
                {"tokens", Coding::encode(word.tokens)},
                {"start", Coding::encode(word.start)},
                {"end", Coding::encode(word.end)},
                {"probability", Coding::encode(word.probability)}};
}

WordTiming Codec<WordTiming>::decode(const Json& json, const std::string& codingPath) {
    const ObjectReader reader(json, codingPath);
    return {reader.required<std::string>("word"), reader.required<std::vector<std::int64_t>>("tokens"),
            reader.required<float>("start"), reader.required<float>("end"), reader.required<float>("probability")};
}

}  // namespace Sablon::Coding

std::size_t std::hash<Sablon::WordTiming>::operator()(const Sablon::WordTiming& word) const {
    return Sablon::combinedHash(word.word, Sablon::sequenceHash(word.tokens), word.start, word.end,
                                word.probability);
}
