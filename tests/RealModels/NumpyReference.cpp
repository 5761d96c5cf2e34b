/*
 * Runs the Python reference as a child process and exchanges data with it through files in the
 * caller's folder. The samples go out as bare floats; the script's arrays and greedy.json come
 * back from a subfolder and fill one ReferenceWindow. Failures surface as exceptions, and the exit
 * status is checked before any output is read.
 */
#include "NumpyReference.hpp"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "tools/ChildProcess/ChildProcess.hpp"

namespace RealModels {

namespace {

// The interpreter scripts/setup gives NumPy to, whatever python3 comes first on the path.
constexpr const char* python = "/usr/bin/python3";

// Tries the import in a separate short run, so a missing NumPy gives a message saying what to
// install instead of a Python traceback.
void requireNumpy() {
    if (!std::filesystem::exists(python)) throw std::runtime_error("the NumPy reference needs /usr/bin/python3");
    if (tools::ChildProcess(python, {"-c", "import numpy"}).finish().exitStatus != 0) {
        throw std::runtime_error("the NumPy reference needs NumPy for /usr/bin/python3 (Debian's python3-numpy; "
                                 "scripts/setup installs it)");
    }
}

}  // namespace

ReferenceWindow referenceWindow(const std::filesystem::path& checkpoint, const std::vector<float>& samples,
                                const std::string& language, const std::filesystem::path& folder) {
    requireNumpy();
    const auto samplesFile = folder / "samples.f32";
    // The stream is a temporary, destroyed at the end of this statement, so the samples are
    // flushed and the file closed before the script opens it.
    std::ofstream(samplesFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    const auto out = folder / "reference";
    const auto script = std::filesystem::path(FENDRAL_SOURCE_ROOT) / "tools/reference/checkpoint_reference.py";
    const auto outcome = tools::ChildProcess(python, {script.string(), checkpoint.string(), samplesFile.string(),
                                                      out.string(), "--language", language})
                             .finish();
    if (outcome.exitStatus != 0) throw std::runtime_error("the NumPy reference failed: " + outcome.standardError);

    // Malformed JSON throws here, and at() throws below on a missing key, so neither yields a
    // half-filled window.
    const auto greedy = nlohmann::json::parse(std::ifstream(out / "greedy.json"));
    return {.mel = NpyArray::readGzip(out / "mel.npy.gz"),
            .encoderOutput = NpyArray::readGzip(out / "encoder_output.npy.gz"),
            .promptLogits = NpyArray::readGzip(out / "prompt_logits.npy.gz"),
            .prompt = greedy.at("prompt").get<std::vector<std::int64_t>>(),
            .tokens = greedy.at("tokens").get<std::vector<std::int64_t>>(),
            .safeTokens = greedy.at("safeTokens").get<std::size_t>(),
            .noSpeechProb = greedy.at("noSpeechProb").get<float>()};
}

}  // namespace RealModels
