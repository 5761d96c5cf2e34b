/*
 * Converts a checkpoint that has already been read into a model folder: it collects the
 * checkpoint's facts and the options, then has the folder written under a temporary path that
 * takes the final place on success.
 */
#include "Sablon/ModelConversion/CheckpointConversion.hpp"

#include "Sablon/ModelConversion/FolderReplacement.hpp"

#include <stdexcept>
#include <system_error>

namespace Sablon::ModelConversion {

std::vector<std::filesystem::path> convertCheckpoint(const HuggingFaceCheckpoint& checkpoint,
                                                     const std::filesystem::path& folder,
                                                     const ConversionOptions& options) {
    std::error_code error;
    // With an error code, a folder that does not exist yet yields false instead of an exception.
    if (std::filesystem::equivalent(folder, checkpoint.directory(), error)) {
        // The tokenizer files would be copied onto themselves.
        throw std::invalid_argument("The model folder must differ from the checkpoint directory " +
                                    checkpoint.directory().string());
    }
    ModelFolderContents contents;
    contents.geometry = checkpoint.geometry();
    contents.prompt = checkpoint.prompt();
    contents.alignmentHeads = checkpoint.alignmentHeads();
    contents.includePrefill = options.includePrefill;
    contents.int8Weights = options.int8Weights;
    contents.tokenizerDirectory = checkpoint.directory();
    return replaceModelFolder(folder, [&](const std::filesystem::path& into) {
        // Weights are fetched through this callback, so each tensor is read and converted when the
        // writer asks for it.
        return writeModelFolder(into, contents, [&](const Platform::ML::Whisper::ExpectedTensor& expected) {
            return checkpoint.tensor(expected, options.precision);
        });
    });
}

}  // namespace Sablon::ModelConversion
