// make-seed-corpora FUZZ_FOLDER: writes the small seed corpus of every fuzz target into
// <target>.corpus/ next to the target, with the project's own writers. Run it again when an input
// format changes; the corpora are kept in the tree.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "Sablon/Models/Coding/JSONCoding.hpp"
#include "Sablon/Models/DecodingOptions.hpp"
#include "orvane/FrameEncoding.hpp"
#include "tools/ModelFolder/RandomModelFolder.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::ordered_json;

// Creates missing parent folders and replaces a file of the same name. Seeds written under a name
// no longer used here stay in the corpus until someone deletes them.
void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Keeps every byte, NUL included, so binary seeds can pass through write.
std::string text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// A file that cannot be opened gives an empty string, not an error; for the JSON files parsed
// below, the parser then throws.
std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<float> tone(std::size_t count, double amplitude) {
    std::vector<float> samples(count);
    for (std::size_t index = 0; index < count; ++index) {
        samples[index] = static_cast<float>(amplitude * std::sin(0.09 * static_cast<double>(index)));
    }
    return samples;
}

// First byte: the size of each read the fuzzer splits the rest into.
void frameStreams(const fs::path& corpus) {
    Bytes speech = {64};
    const auto frames = orvane::interleavedStream(tone(6400, 0.3), tone(4800, 0.2));
    speech.insert(speech.end(), frames.begin(), frames.end());
    orvane::appendFrame(speech, 2, {});
    write(corpus / "two-sources-then-flush", text(speech));

    // Gathers input the normal writer does not produce: an unknown kind, a payload that is not a
    // whole number of samples, and a header announcing 0xFFFFFFFF bytes with none behind it. The
    // oversized header has to stay last, since whatever followed it would count as its payload.
    Bytes odd = {3};
    orvane::appendFrame(odd, 7, tone(4, 0.1));
    orvane::appendFrameHeader(odd, 1, 3);  // one sample and a stray byte
    odd.insert(odd.end(), {0x00, 0x80, 0x7F});
    orvane::appendFrameHeader(odd, 0, 0xFFFFFFFF);
    write(corpus / "unknown-kind-odd-length-oversized", text(odd));

    // Each source's samples cut in the middle of a sample, then input ends inside a frame.
    Bytes cut = {32};
    Bytes pcm;
    // 640 samples make 1280 bytes of 16-bit PCM, sent as payloads of 641 and 639 bytes. The first
    // ends halfway through sample 321 and the second begins with its other half, so a reader has
    // to carry one byte over to the next frame of that source.
    orvane::appendPCM(pcm, tone(640, 0.3));
    for (const std::uint8_t kind : {0, 1}) {
        orvane::appendFrameHeader(cut, kind, 641);
        cut.insert(cut.end(), pcm.begin(), pcm.begin() + 641);
        orvane::appendFrameHeader(cut, kind, 639);
        cut.insert(cut.end(), pcm.begin() + 641, pcm.end());
    }
    // Announces 640 bytes but only 11 follow, so the input ends inside the payload.
    orvane::appendFrameHeader(cut, 1, 640);
    cut.insert(cut.end(), pcm.begin(), pcm.begin() + 11);
    write(corpus / "samples-cut-at-odd-bytes-then-truncated", text(cut));
}

void decodingOptions(const fs::path& corpus) {
    using Sablon::DecodingOptions;
    write(corpus / "defaults.json", Sablon::Coding::encode(DecodingOptions()).dump());
    // Sets values of each kind the JSON form has to carry: enums, text, numbers, booleans, lists
    // and an optional left empty.
    const DecodingOptions varied({.task = Sablon::DecodingTask::translate,
                                  .language = "de",
                                  .temperature = 0.4f,
                                  .temperatureFallbackCount = 2,
                                  .detectLanguage = false,
                                  .withoutTimestamps = true,
                                  .wordTimestamps = true,
                                  .maxInitialTimestamp = 1.0f,
                                  .maxWindowSeek = 960000,
                                  .clipTimestamps = {1.5f, 7.25f, 30.0f},
                                  .promptTokens = std::vector<std::int64_t>{50361, 1002, 2003},
                                  .prefixTokens = std::vector<std::int64_t>{440},
                                  .suppressBlank = true,
                                  .supressTokens = std::vector<std::int64_t>{-1, 220},
                                  .noSpeechThreshold = std::nullopt,
                                  .concurrentWorkerCount = 4,
                                  .chunkingStrategy = Sablon::ChunkingStrategy::vad});
    write(corpus / "varied.json", Sablon::Coding::encode(varied).dump());
}

// The first byte-level ranks of the English vocabulary with their merges, then every Whisper special
// token renumbered after them: a few kilobytes instead of two megabytes.
fs::path smallTokenizer(const fs::path& fixtures, const fs::path& folder) {
    // In this byte-level vocabulary the first 256 ranks are single bytes and each later rank comes
    // from one merge, so 320 ranks go with 320 - 256 = 64 merges. The value must not fall below
    // 256.
    constexpr int keptRanks = 320;
    const auto full = Json::parse(readText(fixtures / "whisper-en-tokenizer" / "tokenizer.json"));
    // Starting from a copy carries over every setting other than the vocabulary, the merges and
    // the added tokens.
    Json small = full;
    Json vocab = Json::object();
    for (const auto& [token, id] : full["model"]["vocab"].items()) {
        if (id.get<int>() < keptRanks) vocab[token] = id;
    }
    Json merges = Json::array();
    for (const auto& merge : full["model"]["merges"]) {
        // Merges are listed in rank order, so the first 64 are the ones that build the kept ranks.
        if (merges.size() == keptRanks - 256) break;
        merges.push_back(merge);
    }
    Json added = Json::array();
    int id = keptRanks;
    for (auto token : full["added_tokens"]) {
        // The first special token gets id 320, the next 321. The same id goes into the token and
        // its vocabulary entry, so the two lists agree.
        token["id"] = id;
        vocab[token["content"].get<std::string>()] = id++;
        added.push_back(token);
    }
    small["model"]["vocab"] = vocab;
    small["model"]["merges"] = merges;
    small["added_tokens"] = added;
    fs::create_directories(folder);
    write(folder / "tokenizer.json", small.dump());
    write(folder / "tokenizer_config.json", readText(fixtures / "whisper-en-tokenizer" / "tokenizer_config.json"));
    return folder;
}

// tokenizer.json, a NUL byte, tokenizer_config.json; of the timestamps only the first two stay.
void tokenizerFiles(const fs::path& tokenizer, const fs::path& corpus) {
    auto data = Json::parse(readText(tokenizer / "tokenizer.json"));
    // A digit after "<|" marks a timestamp, so <|0.04|> is dropped while <|en|> stays. For a token
    // that is just "<|", token[2] reads the string's terminating NUL, which is not a digit.
    const auto isLaterTimestamp = [](const std::string& token) {
        return token.starts_with("<|") && token != "<|0.00|>" && token != "<|0.02|>" &&
               std::isdigit(static_cast<unsigned char>(token[2]));
    };
    Json added = Json::array();
    for (const auto& token : data["added_tokens"]) {
        if (!isLaterTimestamp(token["content"].get<std::string>())) added.push_back(token);
    }
    Json vocab = Json::object();
    // Filtered by the same rule as the added tokens, so neither list names a token the other has
    // lost. The remaining ids are not renumbered.
    for (const auto& [token, id] : data["model"]["vocab"].items()) {
        if (!isLaterTimestamp(token)) vocab[token] = id;
    }
    data["added_tokens"] = added;
    data["model"]["vocab"] = vocab;
    // The separator is added as a char, because the literal "\0" would append nothing. JSON output
    // escapes control characters, so the first NUL in the seed is the separator.
    write(corpus / "small-english", data.dump() + '\0' + readText(tokenizer / "tokenizer_config.json"));
}

// model.json, a NUL byte, weights.safetensors: each model of a seeded random folder of width 4.
void modelFiles(const fs::path& tokenizer, const fs::path& scratch, const fs::path& corpus) {
    const auto folder = scratch / "model";
    tools::ModelFolder::makeRandomModelFolder(
        folder, {.geometry = *tools::ModelFolder::namedGeometry("test-4"), .seed = 3, .tokenizerDirectory = tokenizer,
                 .alignmentHeads = std::nullopt});
    for (const auto* name : {"MelSpectrogram", "AudioEncoder", "TextDecoder", "TextDecoderContextPrefill"}) {
        const auto model = folder / (std::string(name) + ".mlmodelc");
        std::string seed = readText(model / "model.json");
        // A model without a weights file becomes a seed of model.json alone, with no NUL.
        if (fs::exists(model / "weights.safetensors")) seed += '\0' + readText(model / "weights.safetensors");
        write(corpus / name, seed);
    }
}

// Writes the lowest byte first whatever the host's byte order, and drops bits above the given
// size: 16000 is 0x3E80, so four bytes come out as 80 3E 00 00.
void putLittleEndian(std::string& bytes, std::uint64_t value, int size) {
    for (int index = 0; index < size; ++index) bytes.push_back(static_cast<char>(value >> (8 * index)));
}

// A RIFF WAVE file of integer PCM (format 1) or float (format 3) samples.
std::string wave(std::uint16_t format, std::uint32_t rate, std::uint16_t channels, std::uint16_t bits,
                 const std::vector<float>& samples) {
    // The samples are encoded first because the header needs their length. Each one is repeated
    // for every channel: 441 samples in stereo float make 441 * 2 * 4 = 3528 bytes.
    std::string data;
    for (const float sample : samples) {
        for (std::uint16_t channel = 0; channel < channels; ++channel) {
            if (format == 3) {
                std::uint32_t raw;
                // Copies the bit pattern of the float. Four bytes are written whatever the bits
                // argument says, so format 3 has to be called with 32.
                std::memcpy(&raw, &sample, 4);
                putLittleEndian(data, raw, 4);
            } else if (bits == 8) {
                // 8-bit WAVE samples are unsigned around 128: 0 becomes 128 and 0.8 becomes 128 +
                // 102 = 230.
                data.push_back(static_cast<char>(128 + std::lround(sample * 127)));
            } else {
                // The cast keeps the two's complement pattern: -0.3 rounds to -9830 and is stored
                // as 0xD99A. Any depth other than 8 lands here and takes two bytes, so the header
                // is right only for 16.
                putLittleEndian(data, static_cast<std::uint16_t>(std::lround(sample * 32767)), 2);
            }
        }
    }
    std::string file = "RIFF";
    // The RIFF size counts what follows this field: 4 bytes for WAVE, 24 for the format chunk and
    // 8 for the data chunk header make 36, plus the samples.
    putLittleEndian(file, 36 + data.size(), 4);
    file += "WAVEfmt ";
    putLittleEndian(file, 16, 4);
    putLittleEndian(file, format, 2);
    putLittleEndian(file, channels, 2);
    putLittleEndian(file, rate, 4);
    // Bytes per second, then bytes per sample frame: for 44100 Hz stereo float, 352800 and 8.
    putLittleEndian(file, rate * channels * bits / 8, 4);
    putLittleEndian(file, channels * bits / 8, 2);
    putLittleEndian(file, bits, 2);
    file += "data";
    putLittleEndian(file, data.size(), 4);
    return file + data;
}

// One file for each sample encoding that wave can write, lasting 50, 10 and 20 ms.
void audioFiles(const fs::path& corpus) {
    write(corpus / "mono-16k-s16.wav", wave(1, 16000, 1, 16, tone(800, 0.3)));
    write(corpus / "stereo-44k-float.wav", wave(3, 44100, 2, 32, tone(441, 0.5)));
    write(corpus / "mono-8k-u8.wav", wave(1, 8000, 1, 8, tone(160, 0.8)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make-seed-corpora FUZZ_FOLDER FIXTURES_FOLDER\n";
        return 2;
    }
    const fs::path fuzz = argv[1];
    const fs::path fixtures = argv[2];
    // The process id keeps the scratch folders of simultaneous runs apart.
    const auto scratch = fs::temp_directory_path() / ("make-seed-corpora-" + std::to_string(getpid()));
    try {
        // Has to come first, since the tokenizer and model corpora are both built from this
        // reduced tokenizer.
        const auto tokenizer = smallTokenizer(fixtures, scratch / "tokenizer");
        frameStreams(fuzz / "orvane" / "FrameReaderFuzzer.corpus");
        decodingOptions(fuzz / "Sablon" / "Models" / "DecodingOptionsFuzzer.corpus");
        tokenizerFiles(tokenizer, fuzz / "Platform" / "Tokenizers" / "TokenizerFilesFuzzer.corpus");
        modelFiles(tokenizer, scratch, fuzz / "Platform" / "ML" / "ModelFilesFuzzer.corpus");
        audioFiles(fuzz / "Platform" / "Audio" / "AudioFileFuzzer.corpus");
    } catch (const std::exception& error) {
        std::cerr << "make-seed-corpora: " << error.what() << "\n";
        // Only the scratch folder is removed; seeds written before the failure stay in the
        // corpora.
        fs::remove_all(scratch);
        return 1;
    }
    fs::remove_all(scratch);
    return 0;
}
