#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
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
    bool vadChunking = false;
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
    std::vector<std::pair<double, double>> segments;  // each segment's start and end, seconds
};

// What one run of the command line gave for its files, in their order, how long it took and the most
// memory it held.
struct SablonRun {
    std::vector<Transcript> transcripts;
    double seconds = 0;
    std::int64_t peakResidentBytes = 0;
};

// `sablon transcribe` of the files in one process, with JSON results; `language` is passed as
// --language. Throws when the program fails.
SablonRun transcribe(const EngineChoice& engine, const std::vector<std::filesystem::path>& files,
                     const std::string& language);

// `sablon align` of the file with the text said in it.
SablonRun align(const EngineChoice& engine, const std::filesystem::path& file, const std::string& text,
                const std::string& language);

// `sablon detect-language` of the files: the language code found for each.
SablonRun detectLanguages(const EngineChoice& engine, const std::vector<std::filesystem::path>& files);

}  // namespace bench::accuracy
