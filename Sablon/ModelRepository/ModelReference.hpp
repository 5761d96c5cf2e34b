#pragma once

#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Sablon {

// The short names of the published Whisper checkpoints: "tiny" means openai/whisper-tiny,
// "turbo" openai/whisper-large-v3-turbo.
std::span<const std::string_view> shortModelNames();

// The model used when the caller names none. Measured on a two-core laptop over held-out speech:
// corpus WER tiny 11.9 %, base 10.3 %, small 3.1 %, at 0.023, 0.041 and 0.13 s per audio second: small
// is the first size that is both accurate and several times faster than real time.
inline constexpr std::string_view defaultModelName = "small";

// A reference that names no model this engine can find.
class InvalidModelReference : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// What a user names as a model: a model folder, a local checkpoint folder in the Transformers layout,
// a short name, or a hub repository "owner/name". An existing folder wins over a name.
struct ModelReference {
    enum class Kind { modelFolder, checkpointFolder, hubRepository };

    Kind kind = Kind::hubRepository;
    std::filesystem::path folder{};  // the two folder kinds
    std::string repoId{};            // a hub repository

    // Throws InvalidModelReference, in one line saying what the text could have been.
    static ModelReference parse(std::string_view text);

    // The folder's path or the repository id, for messages.
    std::string description() const;

    bool operator==(const ModelReference&) const = default;
};

}  // namespace Sablon
