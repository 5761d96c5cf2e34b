/*
 * Turns the JSON of a tokenizer folder into TokenizerConfig and TokenizerData. A public function
 * loads or copies the text into a padded buffer, parseWith opens the top-level object, and
 * readConfig or readData walks its fields once, in file order, passing nested values to the
 * smaller readers. Keys that no reader knows are skipped. Since fields may come in any order,
 * required ones are noted in flags and checked only after the loop. Unreadable files and JSON
 * faults leave as TokenizerError.
 */
#include "Platform/Tokenizers/TokenizerFiles.hpp"

#include <simdjson.h>

#include <cstdint>
#include <string>

#include "Platform/Files/RegularFile.hpp"
#include "Platform/Tokenizers/TokenizerError.hpp"

namespace Platform::Tokenizers {
namespace {

// The on-demand reader walks the text once without building a document: loading a vocabulary
// is dominated by the memory it touches.
using simdjson::ondemand::array;
using simdjson::ondemand::json_type;
using simdjson::ondemand::object;
using simdjson::ondemand::value;

// simdjson may read past the end of the text, so the content is copied into a buffer with padding
// behind it.
simdjson::padded_string loadFile(const std::filesystem::path& file) {
    try {
        return simdjson::padded_string(Files::RegularFile(file).readAll());
    } catch (const Files::FileAccessError& error) {
        throw TokenizerError("Cannot read " + file.string() + ": " + error.what());
    }
}

// Runs a reader over the document's top-level object; every JSON fault becomes one TokenizerError
// naming the file.
template <typename Reader>
auto parseWith(const simdjson::padded_string& json, std::string_view what, Reader reader) {
    try {
        // The parser and document end with this call, so a reader must return data that owns its
        // text. A TokenizerError thrown by the reader is not caught below and passes through
        // unchanged.
        simdjson::ondemand::parser parser;
        auto document = parser.iterate(json).value();
        return reader(document.get_object().value());
    } catch (const simdjson::simdjson_error& error) {
        throw TokenizerError("Invalid " + std::string(what) + ": " + error.what());
    }
}

// Reads and parses one file; every fault names the file.
template <typename Reader>
auto readFile(const std::filesystem::path& file, std::string_view what, Reader reader) {
    // Loading stays outside the try because its message already has the path; faults found while
    // parsing get it added below.
    const auto json = loadFile(file);
    try {
        return parseWith(json, what, reader);
    } catch (const TokenizerError& error) {
        throw TokenizerError(file.string() + ": " + error.what());
    }
}

// Looking at the type does not consume the value, so the caller can still read it afterwards.
bool isNull(value item) { return item.type() == json_type::null; }

// Special tokens appear either as plain strings or as objects with a "content" field.
std::optional<std::string> tokenText(value item) {
    if (item.type() == json_type::string) return std::string(std::string_view(item.get_string()));
    if (item.type() == json_type::object) {
        for (auto field : item.get_object()) {
            // Returning in the middle of the object is allowed: the outer loop skips what is left
            // of it when it moves to the next field.
            if (field.unescaped_key().value() == "content") return std::string(std::string_view(field.value().get_string()));
        }
    }
    // Null, a number or an object without "content" means no token, not an error.
    return std::nullopt;
}

int readId(value item) {
    // The range is checked in 64 bits before narrowing: 4294967301 would otherwise wrap to the
    // plausible id 5. The highest id accepted is 16777215.
    const std::int64_t id = item.get_int64();
    if (id < 0 || id >= TokenTable::maximumId) {
        throw TokenizerError("Invalid tokenizer data: token id " + std::to_string(id) + " is out of range");
    }
    return static_cast<int>(id);
}

// Accepts both forms of a merge: an array of two strings, or one string with a space between the
// parts.
void readMerge(value item, MergeList& merges) {
    if (item.type() == json_type::array) {
        std::string left;
        std::size_t parts = 0;
        for (auto part : item.get_array()) {
            const std::string_view text = part.get_string();
            // The first part finds parts at 0 and becomes the left side; the second raises it to 2
            // and adds the pair. A third is only counted, which makes the check after the loop
            // fail.
            if (parts++ == 0) {
                left = text;
            } else if (parts == 2) {
                merges.add(left, text);
            }
        }
        if (parts != 2) throw TokenizerError("Invalid tokenizer data: a merge must have two parts");
        return;
    }
    const std::string_view text = item.get_string();
    // Splits at the first space: "ab c" gives "ab" and "c", and further spaces would stay in the
    // right part. A space at either end would leave a part empty and is refused.
    const auto space = text.find(' ');
    if (space == std::string_view::npos || space == 0 || space + 1 == text.size()) {
        throw TokenizerError("Invalid tokenizer data: malformed merge \"" + std::string(text) + "\"");
    }
    merges.add(text.substr(0, space), text.substr(space + 1));
}

void readModel(object model, TokenizerData& data) {
    bool hasVocabulary = false;
    bool hasMerges = false;
    for (auto field : model) {
        const std::string_view key = field.unescaped_key();
        // A model without "type" keeps the default set in TokenizerData.
        if (key == "type") {
            data.modelType = std::string_view(field.value().get_string());
        } else if (key == "vocab") {
            hasVocabulary = true;
            for (auto entry : field.value().get_object()) {
                const std::string_view token = entry.unescaped_key();
                // The result of insert is ignored, so a repeated token keeps its first id without
                // an error.
                data.vocabulary.insert(token, readId(entry.value()));
            }
        } else if (key == "merges") {
            hasMerges = true;
            data.merges.reserve(65536, 65536 * 8);
            for (auto merge : field.value().get_array()) readMerge(merge.value(), data.merges);
        }
    }
    // The flags record that the keys were there, not that they held anything: an empty vocabulary
    // passes.
    if (!hasVocabulary || !hasMerges) throw TokenizerError("Invalid tokenizer data: the model lacks its vocabulary or merges");
}

void readAddedTokens(array tokens, TokenizerData& data) {
    for (auto entry : tokens) {
        AddedToken token;
        // The defaults, id 0 and empty content, could also come from the file, so flags tell a
        // missing field from a given one. A missing "special" just stays false.
        bool hasId = false;
        bool hasContent = false;
        for (auto field : entry.get_object()) {
            const std::string_view key = field.unescaped_key();
            if (key == "id") {
                token.id = readId(field.value());
                hasId = true;
            } else if (key == "content") {
                token.content = std::string_view(field.value().get_string());
                hasContent = true;
            } else if (key == "special") {
                token.special = field.value().get_bool();
            }
        }
        if (!hasId || !hasContent) throw TokenizerError("Invalid tokenizer data: an added token lacks its id or content");
        data.addedTokens.push_back(std::move(token));
    }
}

void readPreTokenizer(value item, TokenizerData& data) {
    // Clears the default first, so null or an object without "type" ends as an empty type instead
    // of "ByteLevel".
    data.preTokenizerType.clear();
    if (isNull(item)) return;
    for (auto field : item.get_object()) {
        const std::string_view key = field.unescaped_key();
        if (key == "type") {
            data.preTokenizerType = std::string_view(field.value().get_string());
        } else if (key == "add_prefix_space") {
            data.addPrefixSpace = field.value().get_bool();
        }
    }
}

TokenizerData readData(object root) {
    TokenizerData data;
    data.vocabulary = TokenTable(65536);
    bool hasModel = false;
    bool hasPreTokenizer = false;
    for (auto field : root) {
        const std::string_view key = field.unescaped_key();
        if (key == "model") {
            readModel(field.value().get_object(), data);
            hasModel = true;
        } else if (key == "added_tokens") {
            if (!isNull(field.value())) readAddedTokens(field.value().get_array(), data);
        } else if (key == "pre_tokenizer") {
            readPreTokenizer(field.value(), data);
            hasPreTokenizer = true;
        }
    }
    if (!hasModel) throw TokenizerError("Invalid tokenizer data: no model");
    // A missing pre-tokenizer ends the same way as a null one, with an empty type.
    if (!hasPreTokenizer) data.preTokenizerType.clear();
    return data;
}

// No field is required, so an empty object gives a configuration with nothing set. The class needs
// its own null check because get_string fails on null, while tokenText handles it.
TokenizerConfig readConfig(object root) {
    TokenizerConfig config;
    for (auto field : root) {
        const std::string_view key = field.unescaped_key();
        if (key == "tokenizer_class") {
            if (!isNull(field.value())) config.tokenizerClass = std::string(std::string_view(field.value().get_string()));
        } else if (key == "bos_token") {
            config.bosToken = tokenText(field.value());
        } else if (key == "eos_token") {
            config.eosToken = tokenText(field.value());
        } else if (key == "unk_token") {
            config.unknownToken = tokenText(field.value());
        } else if (key == "pad_token") {
            config.padToken = tokenText(field.value());
        }
    }
    return config;
}

}  // namespace

TokenizerConfig parseTokenizerConfig(std::string_view json) {
    // The padded copy is a temporary that lives until parseWith has returned, which is as long as
    // the parser needs it.
    return parseWith(simdjson::padded_string(json), tokenizerConfigFileName, readConfig);
}

TokenizerData parseTokenizerData(std::string_view json) {
    return parseWith(simdjson::padded_string(json), tokenizerDataFileName, readData);
}

bool hasEntry(const std::filesystem::path& file) {
    std::error_code error;
    // Asks about the link itself, not its target. The error code keeps this from throwing; a
    // status that cannot be determined counts as no entry.
    return std::filesystem::exists(std::filesystem::symlink_status(file, error));
}

std::optional<TokenizerConfig> readTokenizerConfig(const std::filesystem::path& folder) {
    const auto file = folder / tokenizerConfigFileName;
    // Only an absent entry means no configuration. One that exists but cannot be read goes on to
    // readFile and throws.
    if (!hasEntry(file)) return std::nullopt;
    return readFile(file, tokenizerConfigFileName, readConfig);
}

TokenizerData readTokenizerData(const std::filesystem::path& folder) {
    // This file is not optional, so there is no check for its presence first.
    return readFile(folder / tokenizerDataFileName, tokenizerDataFileName, readData);
}

}  // namespace Platform::Tokenizers
