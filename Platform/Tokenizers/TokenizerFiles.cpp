#include "Platform/Tokenizers/TokenizerFiles.hpp"

#include <simdjson.h>

#include <string>

#include "Platform/Tokenizers/TokenizerError.hpp"

namespace Platform::Tokenizers {
namespace {

using simdjson::dom::element;
using simdjson::dom::object;

simdjson::padded_string loadFile(const std::filesystem::path& file) {
    auto loaded = simdjson::padded_string::load(file.string());
    if (loaded.error()) {
        throw TokenizerError("Cannot read " + file.string() + ": " + simdjson::error_message(loaded.error()));
    }
    return std::move(loaded).value_unsafe();
}

// Runs a reader over a parsed document; every JSON fault becomes one TokenizerError naming the file.
template <typename Reader>
auto parseWith(const simdjson::padded_string& json, std::string_view what, Reader reader) {
    try {
        simdjson::dom::parser parser;
        return reader(parser.parse(json).get_object().value());
    } catch (const simdjson::simdjson_error& error) {
        throw TokenizerError("Invalid " + std::string(what) + ": " + error.what());
    }
}

// Special tokens appear either as plain strings or as objects with a "content" field.
std::optional<std::string> tokenText(object config, std::string_view key) {
    element value;
    if (config[key].get(value)) return std::nullopt;
    if (value.is_string()) return std::string(value.get_string().value());
    if (value.is_object()) {
        std::string_view content;
        if (!value["content"].get(content)) return std::string(content);
    }
    return std::nullopt;
}

std::pair<std::string, std::string> readMerge(element merge) {
    if (merge.is_array()) {
        auto parts = merge.get_array().value();
        if (parts.size() != 2) throw TokenizerError("Invalid tokenizer data: a merge must have two parts");
        return {std::string(parts.at(0).get_string().value()), std::string(parts.at(1).get_string().value())};
    }
    const std::string_view text = merge.get_string();
    const auto space = text.find(' ');
    if (space == std::string_view::npos || space == 0 || space + 1 == text.size()) {
        throw TokenizerError("Invalid tokenizer data: malformed merge \"" + std::string(text) + "\"");
    }
    return {std::string(text.substr(0, space)), std::string(text.substr(space + 1))};
}

// An optional Boolean field: false when absent.
bool flag(element parent, std::string_view key) {
    bool value = false;
    return parent[key].get(value) == simdjson::SUCCESS && value;
}

int readId(element value) {
    const int64_t id = value.get_int64();
    if (id < 0 || id > INT32_MAX) throw TokenizerError("Invalid tokenizer data: token id out of range");
    return static_cast<int>(id);
}

TokenizerData readData(object root) {
    TokenizerData data;
    const object model = root["model"].get_object();
    data.modelType = std::string(model["type"].get_string().value());
    for (const auto field : model["vocab"].get_object()) {
        data.vocabulary.emplace_back(std::string(field.key), readId(field.value));
    }
    for (const auto merge : model["merges"].get_array()) data.merges.push_back(readMerge(merge));
    element addedTokens;
    if (!root["added_tokens"].get(addedTokens) && addedTokens.is_array()) {
        for (const auto token : addedTokens.get_array()) {
            data.addedTokens.push_back({readId(token["id"]), std::string(token["content"].get_string().value()),
                                        flag(token, "special")});
        }
    }
    element preTokenizer;
    if (!root["pre_tokenizer"].get(preTokenizer) && preTokenizer.is_object()) {
        data.preTokenizerType = std::string(preTokenizer["type"].get_string().value());
        data.addPrefixSpace = flag(preTokenizer, "add_prefix_space");
    } else {
        data.preTokenizerType.clear();
    }
    return data;
}

TokenizerConfig readConfig(object root) {
    TokenizerConfig config;
    std::string_view tokenizerClass;
    if (!root["tokenizer_class"].get(tokenizerClass)) config.tokenizerClass = std::string(tokenizerClass);
    config.bosToken = tokenText(root, "bos_token");
    config.eosToken = tokenText(root, "eos_token");
    config.unknownToken = tokenText(root, "unk_token");
    config.padToken = tokenText(root, "pad_token");
    return config;
}

}  // namespace

TokenizerConfig parseTokenizerConfig(std::string_view json) {
    return parseWith(simdjson::padded_string(json), tokenizerConfigFileName, readConfig);
}

TokenizerData parseTokenizerData(std::string_view json) {
    return parseWith(simdjson::padded_string(json), tokenizerDataFileName, readData);
}

std::optional<TokenizerConfig> readTokenizerConfig(const std::filesystem::path& folder) {
    const auto file = folder / tokenizerConfigFileName;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) return std::nullopt;
    return parseWith(loadFile(file), tokenizerConfigFileName, readConfig);
}

TokenizerData readTokenizerData(const std::filesystem::path& folder) {
    return parseWith(loadFile(folder / tokenizerDataFileName), tokenizerDataFileName, readData);
}

}  // namespace Platform::Tokenizers
