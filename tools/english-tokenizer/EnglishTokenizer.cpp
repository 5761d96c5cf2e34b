/*
 * Builds an English Whisper tokenizer from GPT-2's vocabulary files. Gpt2Vocabulary::read checks
 * that the input really has GPT-2's size and end token, since the ids of the added tokens are
 * counted on from there. englishWhisperTokenizer appends the tokens in the order
 * whisperSpecialTokens lists them, so moving, adding or dropping one shifts the id of those after
 * it. writeEnglishWhisperTokenizer puts the result on disk through temporary files.
 */
#include "tools/english-tokenizer/EnglishTokenizer.hpp"

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "Sablon/Models/Constants.hpp"

namespace tools {
namespace {

constexpr int gpt2VocabularySize = 50257;  // ranks 0 … 50255 plus "<|endoftext|>"
constexpr std::size_t englishVocabularyLanguages = 99;

// Binary mode keeps the bytes as they are, without newline translation.
std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("Cannot read " + path.string());
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The Whisper tokens that follow the GPT-2 ranks, in id order.
std::vector<std::string> whisperSpecialTokens() {
    std::vector<std::string> tokens = {"<|startoftranscript|>"};
    std::set<std::string> seen;
    for (const auto& [name, code] : Sablon::Constants::languages()) {
        // The list already holds the start token, so a size above 99 means that 99 languages are
        // in.
        if (tokens.size() > englishVocabularyLanguages) break;
        // Several language names can share a code. Only the first occurrence adds a token, as a
        // repeat would use up an id and shift the rest.
        if (seen.insert(code).second) tokens.push_back("<|" + code + "|>");
    }
    for (const char* token : {"<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nospeech|>",
                              "<|notimestamps|>"}) {
        tokens.emplace_back(token);
    }
    // Makes 1501 timestamps from 0.00 to 30.00 in steps of 0.02; step 75 gives "<|1.50|>".
    // Computing each from its step avoids a growing rounding error.
    for (int step = 0; step <= 1500; ++step) {
        char text[16];
        std::snprintf(text, sizeof text, "<|%.2f|>", step * 0.02);
        tokens.emplace_back(text);
    }
    return tokens;
}

nlohmann::ordered_json addedToken(int id, const std::string& content) {
    return {{"id", id},           {"content", content}, {"single_word", false}, {"lstrip", false},
            {"rstrip", false},    {"normalized", false}, {"special", true}};
}

nlohmann::ordered_json byteLevel(bool addPrefixSpace) {
    return {{"type", "ByteLevel"}, {"add_prefix_space", addPrefixSpace}, {"trim_offsets", true}, {"use_regex", true}};
}

// Writes beside the target and then renames, so a reader sees the old file or the complete new
// one. If writing fails, the target is untouched.
void writeAtomically(const std::filesystem::path& path, const std::string& text) {
    const auto temporary = std::filesystem::path(path.string() + ".partial");
    {
        // The inner scope closes the stream before the rename.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        // Also catches a failed open, because the stream is then already in a failed state.
        if (!file.flush()) throw std::runtime_error("Cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, path);
}

}  // namespace

Gpt2Vocabulary Gpt2Vocabulary::read(const std::filesystem::path& encoderJson, const std::filesystem::path& vocabBpe) {
    Gpt2Vocabulary vocabulary;
    try {
        vocabulary.encoder = nlohmann::ordered_json::parse(readText(encoderJson));
    } catch (const nlohmann::json::exception& error) {
        throw std::runtime_error(encoderJson.string() + " is not valid JSON: " + error.what());
    }
    // The object test comes first because value needs an object. A missing end token yields -1,
    // which cannot equal 50256.
    if (!vocabulary.encoder.is_object() || vocabulary.encoder.size() != gpt2VocabularySize ||
        vocabulary.encoder.value("<|endoftext|>", -1) != gpt2VocabularySize - 1) {
        throw std::runtime_error(encoderJson.string() + " is not GPT-2's encoder (expected 50257 tokens ending with <|endoftext|>)");
    }
    std::istringstream lines(readText(vocabBpe));
    std::string line;
    while (std::getline(lines, line)) {
        // Skips the version header and blank lines. Other lines beginning with # are kept, as #
        // can be part of a merge.
        if (line.empty() || line.starts_with("#version")) continue;
        if (line.find(' ') == std::string::npos) throw std::runtime_error(vocabBpe.string() + " has a malformed merge: " + line);
        // The order of the lines is kept, because a merge's place in the list is its priority in
        // BPE.
        vocabulary.merges.push_back(line);
    }
    // 256 single bytes, 50000 merges and the end token make up the 50257 entries checked above.
    if (vocabulary.merges.size() != 50000) throw std::runtime_error(vocabBpe.string() + " does not hold GPT-2's 50000 merges");
    return vocabulary;
}

nlohmann::ordered_json englishWhisperTokenizer(const Gpt2Vocabulary& vocabulary) {
    nlohmann::ordered_json vocab = vocabulary.encoder;
    // The tokens are new, so they are appended without the ordered map's linear look-up.
    auto& vocabEntries = vocab.get_ref<nlohmann::ordered_json::object_t&>();
    // The end token is already in the vocabulary as 50256, so it is only listed as an added token
    // here and not appended again.
    nlohmann::ordered_json addedTokens = nlohmann::ordered_json::array({addedToken(gpt2VocabularySize - 1, "<|endoftext|>")});
    // The first new id is 50257, for "<|startoftranscript|>"; the first language gets 50258. Each
    // token must enter both lists with the same id.
    int id = gpt2VocabularySize;
    for (const auto& token : whisperSpecialTokens()) {
        vocabEntries.emplace_back(token, id);
        addedTokens.push_back(addedToken(id, token));
        ++id;
    }
    return {{"version", "1.0"},
            {"truncation", nullptr},
            {"padding", nullptr},
            {"added_tokens", addedTokens},
            {"normalizer", nullptr},
            {"pre_tokenizer", byteLevel(false)},
            {"post_processor", nullptr},
            {"decoder", byteLevel(true)},
            {"model",
             {{"type", "BPE"},
              {"dropout", nullptr},
              {"unk_token", nullptr},
              {"continuing_subword_prefix", ""},
              {"end_of_word_suffix", ""},
              {"fuse_unk", false},
              {"byte_fallback", false},
              {"vocab", vocab},
              {"merges", vocabulary.merges}}}};
}

nlohmann::ordered_json englishWhisperTokenizerConfig() {
    return {{"bos_token", "<|endoftext|>"}, {"eos_token", "<|endoftext|>"}, {"unk_token", "<|endoftext|>"},
            {"pad_token", "<|endoftext|>"}, {"add_prefix_space", false},    {"errors", "replace"},
            {"model_max_length", 1024},     {"tokenizer_class", "WhisperTokenizer"}};
}

void writeEnglishWhisperTokenizer(const Gpt2Vocabulary& vocabulary, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // The two files are replaced one after the other, so a failure in the second leaves the new
    // tokenizer.json in place.
    writeAtomically(folder / "tokenizer.json", englishWhisperTokenizer(vocabulary).dump());
    writeAtomically(folder / "tokenizer_config.json", englishWhisperTokenizerConfig().dump(2));
}

}  // namespace tools
