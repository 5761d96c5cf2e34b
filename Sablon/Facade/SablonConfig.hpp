#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "FendralCore/Logging/Logging.hpp"
#include "Sablon/AudioProcessor/AudioInputConfig.hpp"
#include "Sablon/AudioProcessor/AudioProcessing.hpp"
#include "Sablon/Facade/ModelComputeOptions.hpp"
#include "Sablon/FeatureExtraction/AudioEncoding.hpp"
#include "Sablon/FeatureExtraction/FeatureExtracting.hpp"
#include "Sablon/SegmentSeeker/SegmentSeeking.hpp"
#include "Sablon/TextDecoder/TextDecoder.hpp"
#include "Sablon/TextDecoder/TextDecoding.hpp"
#include "Sablon/VoiceActivityDetector/VoiceActivityDetector.hpp"

namespace Sablon {

// Everything a caller says about the engine it wants. The engine reads it once, at construction.
// Build it with designated initialisers; every field has its default.
struct SablonConfig {
    // When no folder is given: with `modelRepo`, the variant name (or pattern) to download from it;
    // without, a model reference (a short name such as "tiny", a hub repository "owner/name" of a
    // Whisper checkpoint, a checkpoint or model folder), resolved into a converted model folder.
    std::optional<std::string> model{};
    // Root of downloads; also the tokenizer folder when none is given.
    std::optional<std::filesystem::path> downloadBase{};
    std::optional<std::string> modelRepo{};
    std::optional<std::string> modelToken{};
    std::optional<std::string> modelEndpoint{};
    // A folder that already holds the compiled models.
    std::optional<std::string> modelFolder{};
    std::optional<std::filesystem::path> tokenizerFolder{};
    std::optional<ModelComputeOptions> computeOptions{};
    std::optional<AudioInputConfig> audioInputConfig{};
    std::shared_ptr<AudioProcessing> audioProcessor{};
    std::shared_ptr<FeatureExtracting> featureExtractor{};
    std::shared_ptr<AudioEncoding> audioEncoder{};
    std::shared_ptr<TextDecoding> textDecoder{};
    std::optional<LogitsFilterList> logitsFilters{};
    std::shared_ptr<SegmentSeeking> segmentSeeker{};
    std::shared_ptr<const VoiceActivityDetector> voiceActivityDetector{};
    // Without it the engine logs nothing, whatever the level.
    bool verbose = true;
    FendralCore::Logging::LogLevel logLevel = FendralCore::Logging::LogLevel::info;
    std::optional<bool> prewarm{};
    // Absent: load when a model folder is given.
    std::optional<bool> load{};
    // Allows downloading when no model folder is given.
    bool download = true;
    bool useBackgroundDownloadSession = false;
    // Allows fetching the tokenizer from the hub when no local copy has tokenizer.json and
    // tokenizer_config.json; without it a missing file fails loading with TokenizerFilesMissing.
    bool downloadTokenizer = true;
    // Threads for computation, shared by concurrent transcriptions and the kernels inside them; absent
    // means one per processor this process may run on. Each engine keeps its own.
    std::optional<int> threadBudget{};
};

}  // namespace Sablon
