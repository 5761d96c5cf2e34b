/*
 * Writes a converted Whisper model as a folder of .mlmodelc directories, pulling tensor values one
 * at a time from the caller's source. The encoder and decoder each get a manifest and a weights
 * file, while the mel spectrogram has a manifest alone. The prefill directory reuses the decoder's
 * weights file, so it can only be filled after the decoder is written. The paths collected along
 * the way are returned once the tokenizer files are copied.
 */
#include "Sablon/ModelConversion/ModelFolderWriter.hpp"

#include <stdexcept>
#include <system_error>

#include "Platform/ML/ModelFiles/SafetensorsWriter.hpp"
#include "Platform/ML/ModelFiles/WeightStore.hpp"
#include "Platform/ML/Primitives/Int8Gemm.hpp"

namespace Sablon::ModelConversion {

namespace {

namespace fs = std::filesystem;
using namespace Platform::ML;

constexpr auto manifestName = "model.json";
constexpr auto weightsName = "weights.safetensors";

// Creates missing parents too, so the first call also brings `folder` itself into being;
// copyTokenizer relies on that. A directory that already exists is no error.
fs::path modelDirectory(const fs::path& folder, std::string_view name) {
    const auto directory = folder / (std::string(name) + ".mlmodelc");
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) throw std::runtime_error("Cannot create " + directory.string() + ": " + error.message());
    return directory;
}

// Single-precision values are converted one by one; values already in half precision are copied
// unchanged.
std::vector<Float16> halvesOf(const TensorData& data) {
    if (const auto* halves = std::get_if<std::vector<Float16>>(&data)) return *halves;
    const auto& floats = std::get<std::vector<float>>(data);
    return {floats.begin(), floats.end()};
}

// Each tensor is fetched, added to the writer and followed by the next; the file is written once,
// after the last one. With int8Weights, only the names that roundedInInt8Folders picks are
// rounded, and the others keep the precision the source gave.
void writeWeights(const fs::path& file, const std::vector<Whisper::ExpectedTensor>& tensors, const TensorSource& source,
                  bool int8Weights) {
    ModelFiles::SafetensorsWriter writer;
    for (const auto& tensor : tensors) {
        const auto data = source(tensor);
        if (int8Weights && Whisper::roundedInInt8Folders(tensor.name)) {
            const auto halves = halvesOf(data);
            // fromHalves gets a bare pointer and two dimensions, so the count has to be checked
            // first: a shape of {4, 3} needs exactly 12 values, or it would read past the end or
            // drop some.
            if (static_cast<std::int64_t>(halves.size()) != tensor.shape[0] * tensor.shape[1]) {
                throw std::invalid_argument("tensor \"" + tensor.name + "\" does not match its shape");
            }
            const auto rounded = Primitives::Int8Matrix::fromHalves(halves.data(), tensor.shape[0], tensor.shape[1]);
            writer.add(tensor.name, rounded.values(), tensor.shape);
            // One scale per row, so a {4, 3} matrix is stored beside a scale tensor of shape {4}.
            writer.add(ModelFiles::WeightStore::scaleName(tensor.name), rounded.scaleValues(), {tensor.shape[0]});
            continue;
        }
        std::visit([&](const auto& values) { writer.add(tensor.name, std::span(values), tensor.shape); }, data);
    }
    writer.write(file);
}

// Takes the manifest by value, so the flag is set on a copy just before writing and agrees with
// what writeWeights was told.
void writeManifest(ModelFiles::ModelManifest manifest, bool int8Weights, const fs::path& file) {
    manifest.int8Weights = int8Weights;
    manifest.write(file);
}

// The prefill model reads the decoder's weights; a hard link saves the second copy where possible.
void linkOrCopy(const fs::path& from, const fs::path& to) {
    std::error_code error;
    // Creating a hard link fails when the target exists, so a file from an earlier write goes
    // first. A failed removal is not reported here, since the copy below overwrites the target or
    // throws.
    fs::remove(to, error);
    fs::create_hard_link(from, to, error);
    if (!error) return;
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
    writeManifest(Whisper::audioEncoderManifest(geometry), contents.int8Weights, encoder / manifestName);
    writeWeights(encoder / weightsName, Whisper::encoderTensors(geometry), source, contents.int8Weights);
    written.insert(written.end(), {encoder / manifestName, encoder / weightsName});

    const auto decoder = modelDirectory(folder, "TextDecoder");
    writeManifest(Whisper::textDecoderManifest(geometry, contents.alignmentHeads), contents.int8Weights,
                  decoder / manifestName);
    writeWeights(decoder / weightsName, Whisper::decoderTensors(geometry), source, contents.int8Weights);
    written.insert(written.end(), {decoder / manifestName, decoder / weightsName});

    if (contents.includePrefill) {
        const auto prefill = modelDirectory(folder, "TextDecoderContextPrefill");
        writeManifest(Whisper::textDecoderContextPrefillManifest(geometry, contents.prompt), contents.int8Weights,
                      prefill / manifestName);
        linkOrCopy(decoder / weightsName, prefill / weightsName);
        written.insert(written.end(), {prefill / manifestName, prefill / weightsName});
    } else {
        // A prefill model left from an earlier write would no longer match the decoder.
        std::error_code error;
        // A directory that does not exist is no error, so a first write passes through here
        // unaffected.
        fs::remove_all(folder / "TextDecoderContextPrefill.mlmodelc", error);
    }

    copyTokenizer(contents.tokenizerDirectory, folder, written);
    return written;
}

}  // namespace Sablon::ModelConversion
