/*
 * Writes the parts of a Whisper model folder: one .mlmodelc directory per model with a manifest
 * and, apart from the mel spectrogram, a weights file, then the tokenizer files. The geometry
 * decides which tensors are listed, and source is asked for the values of each in turn. The
 * decoder comes before the optional prefill model because that one shares its weights file.
 * Failures to create a directory, link or copy end in std::runtime_error, and files already
 * written stay where they are.
 */
#include "tools/ModelFolder/ModelFolderWriter.hpp"

#include <stdexcept>
#include <system_error>

#include "Platform/ML/ModelFiles/SafetensorsWriter.hpp"

namespace tools::ModelFolder {

namespace {

namespace fs = std::filesystem;
using namespace Platform::ML;

constexpr auto manifestName = "model.json";
constexpr auto weightsName = "weights.safetensors";

fs::path modelDirectory(const fs::path& folder, std::string_view name) {
    const auto directory = folder / (std::string(name) + ".mlmodelc");
    std::error_code error;
    // A directory that exists already is no error, so an earlier folder can be written over.
    fs::create_directories(directory, error);
    if (error) throw std::runtime_error("Cannot create " + directory.string() + ": " + error.message());
    return directory;
}

void writeWeights(const fs::path& file, const std::vector<Whisper::ExpectedTensor>& tensors, const TensorSource& source) {
    ModelFiles::SafetensorsWriter writer;
    for (const auto& tensor : tensors) {
        // source may return different element types per tensor; visit passes the writer a span of
        // whichever one it holds.
        std::visit([&](const auto& values) { writer.add(tensor.name, std::span(values), tensor.shape); }, source(tensor));
    }
    writer.write(file);
}

// The prefill model reads the decoder's weights; a hard link saves the second copy where possible.
void linkOrCopy(const fs::path& from, const fs::path& to) {
    std::error_code error;
    // A hard link cannot be created over an existing name, so a file from an earlier write goes
    // first. Each call resets error, so the test below sees the link's outcome alone.
    fs::remove(to, error);
    fs::create_hard_link(from, to, error);
    if (!error) return;
    // Linking fails, for example, across file systems or where hard links are unsupported; a full
    // copy then serves.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) throw std::runtime_error("Cannot write " + to.string() + ": " + error.message());
}

void copyTokenizer(const fs::path& tokenizerDirectory, const fs::path& folder, std::vector<fs::path>& written) {
    for (const auto* name : {"tokenizer.json", "tokenizer_config.json"}) {
        std::error_code error;
        fs::copy_file(tokenizerDirectory / name, folder / name, fs::copy_options::overwrite_existing, error);
        if (error) throw std::runtime_error("Cannot copy " + (tokenizerDirectory / name).string() + ": " + error.message());
        written.push_back(folder / name);
    }
}

}  // namespace

std::vector<fs::path> writeModelFolder(const fs::path& folder, const ModelFolderContents& contents,
                                       const TensorSource& source) {
    std::vector<fs::path> written;
    const auto& geometry = contents.geometry;

    const auto mel = modelDirectory(folder, "MelSpectrogram");
    Whisper::melSpectrogramManifest(geometry.numMelBins).write(mel / manifestName);
    written.push_back(mel / manifestName);

    const auto encoder = modelDirectory(folder, "AudioEncoder");
    Whisper::audioEncoderManifest(geometry).write(encoder / manifestName);
    writeWeights(encoder / weightsName, Whisper::encoderTensors(geometry), source);
    written.insert(written.end(), {encoder / manifestName, encoder / weightsName});

    const auto decoder = modelDirectory(folder, "TextDecoder");
    Whisper::textDecoderManifest(geometry, contents.alignmentHeads).write(decoder / manifestName);
    writeWeights(decoder / weightsName, Whisper::decoderTensors(geometry), source);
    written.insert(written.end(), {decoder / manifestName, decoder / weightsName});

    if (contents.includePrefill) {
        const auto prefill = modelDirectory(folder, "TextDecoderContextPrefill");
        Whisper::textDecoderContextPrefillManifest(geometry, contents.prompt).write(prefill / manifestName);
        linkOrCopy(decoder / weightsName, prefill / weightsName);
        written.insert(written.end(), {prefill / manifestName, prefill / weightsName});
    } else {
        // A prefill model left from an earlier write would no longer match the decoder.
        std::error_code error;
        fs::remove_all(folder / "TextDecoderContextPrefill.mlmodelc", error);
    }

    // The returned list ends with the tokenizer files: 1 + 2 + 2 + 2 + 2 = 9 paths with the
    // prefill model, 7 without.
    copyTokenizer(contents.tokenizerDirectory, folder, written);
    return written;
}

}  // namespace tools::ModelFolder
