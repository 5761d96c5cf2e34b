/*
 * Runs the sablon program as a child process and turns its output into transcripts. Each public
 * function builds its arguments on engineArguments and passes them to run, which times the process
 * and throws if it fails. transcribe and align then read JSON files from a temporary folder that
 * lives as long as the call, while detectLanguages parses standard output.
 */
#include "SablonRun.hpp"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include "tools/ChildProcess/ChildProcess.hpp"

namespace bench::accuracy {

namespace {

// A folder for one run's result files, removed with it.
class ResultFolder {
public:
    ResultFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "accuracy-XXXXXX").string();
        // mkdtemp writes the name it chose over the X's, so pattern must be a writable string and
        // is copied to path_ only afterwards.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for the results");
        path_ = pattern;
    }
    ~ResultFolder() {
        // The error_code overload does not throw for file system errors; an exception leaving a
        // destructor would end the program.
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    // A copy would remove the same folder a second time, perhaps while the other still needs it.
    ResultFolder(const ResultFolder&) = delete;
    ResultFolder& operator=(const ResultFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Puts the command first, where run looks for it when it words an error. Each precision maps to
// one option, so the choice is always spelled out.
std::vector<std::string> engineArguments(const std::string& command, const EngineChoice& engine) {
    std::vector<std::string> arguments{command, "--model-folder", engine.folder.string(), "--threads",
                                       std::to_string(engine.threads)};
    if (engine.precision == Precision::half) arguments.push_back("--full-precision");
    if (engine.precision == Precision::bfloat16) arguments.push_back("--bfloat16");
    if (engine.precision == Precision::int8) arguments.insert(arguments.end(), {"--quantize", "int8"});
    return arguments;
}

// Runs the command line, timing it and noting its peak memory; its standard output.
std::string run(const std::vector<std::string>& arguments, SablonRun& measured) {
    const auto start = std::chrono::steady_clock::now();
    tools::ChildProcess sablon(SABLON_PROGRAM, arguments);
    const auto outcome = sablon.finish();
    // Wall time from starting the process to its end, so whatever the program does to start up and
    // load its model is included.
    measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    measured.peakResidentBytes = outcome.peakResidentBytes;
    if (outcome.exitStatus != 0) {
        throw std::runtime_error("sablon " + arguments.front() + " failed (status " + std::to_string(outcome.exitStatus) +
                                 "): " + outcome.standardError);
    }
    return outcome.standardOutput;
}

// The JSON result the command line wrote for the audio file.
Transcript readTranscript(const std::filesystem::path& results, const std::filesystem::path& file) {
    // Results are found by stem: "a/x.wav" is read from x.json. Files of one run therefore need
    // different stems, even when their folders differ.
    std::ifstream json(results / (file.stem().string() + ".json"));
    if (!json) throw std::runtime_error("sablon wrote no result for " + file.string());
    const auto result = nlohmann::json::parse(json);
    Transcript transcript{result.at("text").get<std::string>(), result.value("language", ""), {}, {}};
    for (const auto& segment : result.at("segments")) {
        transcript.segments.emplace_back(segment.at("start"), segment.at("end"));
        // Without word times a segment may lack "words"; the empty default then leaves the
        // transcript's list empty.
        for (const auto& word : segment.value("words", nlohmann::json::array())) {
            transcript.words.push_back({word.at("word"), word.at("start"), word.at("end")});
        }
    }
    return transcript;
}

}  // namespace

std::string nameOf(Precision precision) {
    switch (precision) {
        case Precision::half: return "half";
        case Precision::bfloat16: return "bfloat16";
        case Precision::int8: return "int8";
    }
    return "?";
}

std::string nameOf(Decoding decoding) { return decoding == Decoding::greedy ? "greedy" : "beam5"; }

SablonRun transcribe(const EngineChoice& engine, const std::vector<std::filesystem::path>& files,
                     const std::string& language) {
    // Must outlive the reading below, as its destructor deletes the results.
    const ResultFolder results;
    auto arguments = engineArguments("transcribe", engine);
    // Greedy decoding is asked for as a beam of 1, and the same number goes to --best-of.
    const auto beams = engine.decoding == Decoding::greedy ? "1" : "5";
    arguments.insert(arguments.end(), {"--beam-size", beams, "--best-of", beams, "--language", language,
                                       "--output-format", "json", "--output-dir", results.path().string(), "--quiet"});
    if (engine.wordTimestamps) arguments.push_back("--word-timestamps");
    if (engine.vadChunking) arguments.insert(arguments.end(), {"--chunking", "vad"});
    arguments.insert(arguments.end(), engine.transcribeOptions.begin(), engine.transcribeOptions.end());
    for (const auto& file : files) arguments.push_back(file.string());
    SablonRun outcome;
    run(arguments, outcome);
    for (const auto& file : files) outcome.transcripts.push_back(readTranscript(results.path(), file));
    return outcome;
}

SablonRun align(const EngineChoice& engine, const std::filesystem::path& file, const std::string& text,
                const std::string& language) {
    const ResultFolder results;
    const auto textFile = results.path() / "known.txt";
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before the child process opens the file.
    std::ofstream(textFile, std::ios::binary) << text;
    auto arguments = engineArguments("align", engine);
    // The audio file comes before the text file, both by position. The engine's transcribeOptions
    // are not passed on here.
    arguments.insert(arguments.end(), {file.string(), textFile.string(), "--language", language, "--output-format",
                                       "json", "--output-dir", results.path().string(), "--quiet"});
    SablonRun outcome;
    run(arguments, outcome);
    outcome.transcripts.push_back(readTranscript(results.path(), file));
    return outcome;
}

SablonRun detectLanguages(const EngineChoice& engine, const std::vector<std::filesystem::path>& files) {
    auto arguments = engineArguments("detect-language", engine);
    for (const auto& file : files) arguments.push_back(file.string());
    SablonRun outcome;
    std::istringstream lines(run(arguments, outcome));
    // One line a file, in order: "<file>: <code> <probability>".
    for (std::string line; std::getline(lines, line);) {
        // Searches from the right because a path may itself contain ": "; "a: b.wav: en 0.98"
        // still gives "en". Lines without the separator are skipped.
        const auto colon = line.rfind(": ");
        if (colon == std::string::npos) continue;
        std::istringstream fields(line.substr(colon + 2));
        Transcript found;
        fields >> found.language;
        outcome.transcripts.push_back(found);
    }
    // Callers pair answers with files by index, so a differing count must not get through.
    if (outcome.transcripts.size() != files.size()) throw std::runtime_error("sablon detect-language answered for too few files");
    return outcome;
}

}  // namespace bench::accuracy
