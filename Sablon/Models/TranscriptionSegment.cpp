#include "Sablon/Models/TranscriptionSegment.hpp"

#include <algorithm>

#include "Sablon/Models/Coding/Hashing.hpp"

namespace Sablon {

bool contains(const std::vector<TranscriptionSegment>& segments, const TranscriptionSegment& segment) {
    return std::any_of(segments.begin(), segments.end(),
                       [&](const TranscriptionSegment& element) { return element.start == segment.start; });
}

namespace Coding {

Json Codec<TranscriptionSegment>::encode(const TranscriptionSegment& segment) {
    Json json{{"id", segment.id},
              {"seek", segment.seek},
              {"start", Coding::encode(segment.start)},
              {"end", Coding::encode(segment.end)},
              {"text", segment.text},
              {"tokens", Coding::encode(segment.tokens)},
              {"tokenLogProbs", Coding::encode(segment.tokenLogProbs)},
              {"temperature", Coding::encode(segment.temperature)},
              {"avgLogprob", Coding::encode(segment.avgLogprob)},
              {"compressionRatio", Coding::encode(segment.compressionRatio)},
              {"noSpeechProb", Coding::encode(segment.noSpeechProb)}};
    encodeIfPresent(json, "words", segment.words);
    return json;
}

TranscriptionSegment Codec<TranscriptionSegment>::decode(const Json& json, const std::string& codingPath) {
    const ObjectReader reader(json, codingPath);
    return {
        .id = reader.required<std::int64_t>("id"),
        .seek = reader.required<std::int64_t>("seek"),
        .start = reader.required<float>("start"),
        .end = reader.required<float>("end"),
        .text = reader.required<std::string>("text"),
        .tokens = reader.required<std::vector<std::int64_t>>("tokens"),
        .tokenLogProbs = reader.required<std::vector<std::map<std::int64_t, float>>>("tokenLogProbs"),
        .temperature = reader.required<float>("temperature"),
        .avgLogprob = reader.required<float>("avgLogprob"),
        .compressionRatio = reader.required<float>("compressionRatio"),
        .noSpeechProb = reader.required<float>("noSpeechProb"),
        .words = reader.optional<std::vector<WordTiming>>("words"),
    };
}

}  // namespace Coding
}  // namespace Sablon

std::size_t std::hash<Sablon::TranscriptionSegment>::operator()(const Sablon::TranscriptionSegment& segment) const {
    std::size_t logProbsHash = segment.tokenLogProbs.size();
    for (const auto& logProbs : segment.tokenLogProbs) {
        for (const auto& [token, logProb] : logProbs) {
            logProbsHash = Sablon::mixedHash(logProbsHash, Sablon::combinedHash(token, logProb));
        }
    }
    const std::size_t wordsHash = segment.words ? Sablon::sequenceHash(*segment.words) : 0;
    return Sablon::combinedHash(segment.id, segment.seek, segment.start, segment.end, segment.text,
                                Sablon::sequenceHash(segment.tokens), logProbsHash, segment.temperature,
                                segment.avgLogprob, segment.compressionRatio, segment.noSpeechProb,
                                segment.words.has_value(), wordsHash);
}
