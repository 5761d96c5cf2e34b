/*
 * Derives a model's vocabulary size and prompt tokens from tokenizer.json. One pass over the
 * vocabulary and one over the added tokens find the largest id, and the second also records ids by
 * token text, from which the special tokens are then looked up.
 */
#include "Sablon/ModelConversion/TokenizerFacts.hpp"

#include <map>
#include <stdexcept>
#include <string>

#include <simdjson.h>

namespace Sablon::ModelConversion {

namespace {

std::runtime_error tokenizerError(const std::filesystem::path& file, const std::string& reason) {
    return std::runtime_error("Cannot use tokenizer " + file.string() + ": " + reason);
}

}  // namespace

TokenizerFacts TokenizerFacts::read(const std::filesystem::path& directory) {
    const auto file = directory / "tokenizer.json";
    simdjson::padded_string text;
    if (simdjson::padded_string::load(file.string()).get(text)) throw tokenizerError(file, "the file cannot be read");

    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(text).get(root)) throw tokenizerError(file, "not valid JSON");

    // Stays at -1 when neither section yields an id, which is how a file without a vocabulary is
    // told apart below.
    std::int64_t largestId = -1;
    std::map<std::string, std::int64_t, std::less<>> specialIds;
    simdjson::dom::object vocabulary;
    // simdjson's get returns an error code, so `!` means success. A missing vocabulary is passed
    // over here, as are entries whose id is not an integer; a malformed added token throws
    // instead.
    if (!root["model"]["vocab"].get(vocabulary)) {
        for (const auto field : vocabulary) {
            std::int64_t id = 0;
            if (!field.value.get(id)) largestId = std::max(largestId, id);
        }
    }
    simdjson::dom::array addedTokens;
    if (!root["added_tokens"].get(addedTokens)) {
        for (const auto token : addedTokens) {
            std::int64_t id = 0;
            std::string_view content;
            if (token["id"].get(id) || token["content"].get(content)) throw tokenizerError(file, "malformed added token");
            largestId = std::max(largestId, id);
            specialIds.emplace(std::string(content), id);
        }
    }
    if (largestId < 0) throw tokenizerError(file, "no vocabulary");

    const auto special = [&](std::string_view content) {
        const auto found = specialIds.find(content);
        if (found == specialIds.end()) throw tokenizerError(file, "no \"" + std::string(content) + "\" token");
        return found->second;
    };
    TokenizerFacts facts;
    // Ids count from zero, so a largest id of 51863 gives a size of 51864, which is the one size
    // treated as English-only below.
    facts.vocabularySize = largestId + 1;
    facts.endOfText = special("<|endoftext|>");
    facts.prompt.startOfTranscript = special("<|startoftranscript|>");
    facts.prompt.transcribe = special("<|transcribe|>");
    facts.prompt.translate = special("<|translate|>");
    facts.prompt.multilingual = facts.vocabularySize != englishOnlyVocabularySize;
    return facts;
}

}  // namespace Sablon::ModelConversion
