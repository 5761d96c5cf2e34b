#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bench::accuracy {

// How the engine is asked to run: the options a user would give `sablon transcribe`.
enum class Precision { half, bfloat16, int8 };
enum class Decoding { greedy, beam5 };

std::string nameOf(Precision precision);
std::string nameOf(Decoding decoding);

struct EngineChoice {
    std::string model;
    std::filesystem::path folder;
    Precision precision = Precision::half;
    Decoding decoding = Decoding::beam5;
    bool wordTimestamps = false;
    int threads = 2;
    // Passed on to every `sablon transcribe` as they are, after the benchmark's own.
    std::vector<std::string> transcribeOptions;
};

struct TimedWord {
    std::string word;
    double start = 0;
    double end = 0;
};

struct Transcript {
    std::string text;
    std::string language;
    std::vector<TimedWord> words;  // with word timestamps
};

// What one run of the command line gave for its files, in their order, and how long it took.
struct SablonRun {
    std::vector<Transcript> transcripts;
    double seconds = 0;
};

// `sablon transcribe` of the files in one process, with JSON results; `language` is passed as
// --language. Throws when the program fails.
SablonRun transcribe(const EngineChoice& engine, const std::vector<std::filesystem::path>& files,
                     const std::string& language);

// `sablon detect-language` of the files: the language code found for each.
SablonRun detectLanguages(const EngineChoice& engine, const std::vector<std::filesystem::path>& files);

}  // namespace bench::accuracy
