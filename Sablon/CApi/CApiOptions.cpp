/*
 * Turns a C caller's JSON text into the engine's configuration and a transcription's decoding
 * options. The two functions that take JSON start from defaults, let a table of readers overwrite
 * the fields whose keys are present, then settle what no single reader can: whether the models
 * come from a folder or a reference, and the prompt's tokens. Readers check a value's kind and,
 * for some options, its range or wording. The tables are built once and shared between calls,
 * while results are filled in locals, so a refused option leaves the caller no half-filled result.
 */
#include "Sablon/CApi/CApiOptions.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Sablon/CApi/OptionTable.hpp"
#include "Sablon/Facade/ThreadLimit.hpp"
#include "Sablon/Models/Constants.hpp"
#include "Sablon/Tokenizer/TextTokens.hpp"

namespace Sablon::CApi {
namespace {

using FendralCore::Logging;
using Json = nlohmann::json;

const OptionTable<SablonConfig>& engineOptions() {
    // A local static is initialised once even when several threads arrive together, and apply is
    // const, so calls can share the table.
    static const OptionTable<SablonConfig> table({
        {"model",
         [](const Json& value, SablonConfig& config) { config.model = optionValue<std::string>(value, "model"); }},
        {"tokenizerFolder",
         [](const Json& value, SablonConfig& config) {
             config.tokenizerFolder = optionValue<std::string>(value, "tokenizerFolder");
         }},
        {"logLevel",
         [](const Json& value, SablonConfig& config) {
             static const std::map<std::string, Logging::LogLevel, std::less<>> levels = {
                 {"debug", Logging::LogLevel::debug},
                 {"info", Logging::LogLevel::info},
                 {"error", Logging::LogLevel::error},
                 {"none", Logging::LogLevel::none}};
             // Names match exactly, so "Debug" is refused.
             const auto level = levels.find(optionValue<std::string>(value, "logLevel"));
             if (level == levels.end()) {
                 throw std::invalid_argument("The option \"logLevel\" must be \"debug\", \"info\", \"error\" or \"none\"");
             }
             // Both fields change together: "none" keeps the engine quiet, and any other level has
             // to undo the verbose = false that engineConfig starts from.
             config.verbose = level->second != Logging::LogLevel::none;
             config.logLevel = level->second;
         }},
        {"threads",
         [](const Json& value, SablonConfig& config) {
             // Held in 64 bits until the bounds are checked: narrowed to int first, 4294967297
             // would typically become 1 and pass the lower bound.
             const auto threads = optionValue<std::int64_t>(value, "threads");
             if (threads < 1) throw std::invalid_argument("The option \"threads\" must be at least 1");
             if (threads > mostThreads()) {
                 throw std::invalid_argument("The option \"threads\" must be " + tooManyThreads(std::to_string(threads)));
             }
             config.threadBudget = static_cast<int>(threads);
         }},
    });
    return table;
}

// The options as read, before the prompt's text becomes tokens.
struct DecodingSettings {
    DecodingOptions options;
    // Stays empty when the option is absent, so that decodingOptions then leaves the default
    // promptTokens alone.
    std::optional<std::string> prompt{};
};

const OptionTable<DecodingSettings>& transcriptionOptions() {
    static const OptionTable<DecodingSettings> table({
        {"task",
         [](const Json& value, DecodingSettings& settings) {
             const auto task = optionValue<std::string>(value, "task");
             if (task != "transcribe" && task != "translate") {
                 throw std::invalid_argument("The option \"task\" must be \"transcribe\" or \"translate\"");
             }
             // The check above leaves two possible words, so whatever is not "translate" is
             // "transcribe".
             settings.options.task = task == "translate" ? DecodingTask::translate : DecodingTask::transcribe;
         }},
        {"language",
         [](const Json& value, DecodingSettings& settings) {
             const auto language = optionValue<std::string>(value, "language");
             if (language == "auto") {
                 // An unset language asks for detection, so "auto" clears the field and returns
                 // before the lookup of codes.
                 settings.options.language.reset();
                 return;
             }
             if (!Constants::languageCodes().contains(language)) {
                 throw std::invalid_argument("The option \"language\" must be a language code or \"auto\", not \"" +
                                             language + "\"");
             }
             settings.options.language = language;
         }},
        {"wordTimestamps",
         [](const Json& value, DecodingSettings& settings) {
             settings.options.wordTimestamps = optionValue<bool>(value, "wordTimestamps");
         }},
        {"languagePerSegment",
         [](const Json& value, DecodingSettings& settings) {
             // The caller's switch becomes an optional threshold: true sets the constant
             // confidence, false clears it. The number itself cannot be chosen from C.
             settings.options.segmentLanguageConfidence =
                 optionValue<bool>(value, "languagePerSegment") ? std::optional(Constants::languageConfidence)
                                                                : std::nullopt;
         }},
        {"prompt",
         [](const Json& value, DecodingSettings& settings) {
             // Kept as text because a reader sees just the value and the settings; the tokenizer
             // is at hand in decodingOptions.
             settings.prompt = optionValue<std::string>(value, "prompt");
         }},
        {"conditionOnPreviousText",
         [](const Json& value, DecodingSettings& settings) {
             settings.options.conditionOnPreviousText = optionValue<bool>(value, "conditionOnPreviousText");
         }},
        {"prefillCache",
         [](const Json& value, DecodingSettings& settings) {
             settings.options.usePrefillCache = optionValue<bool>(value, "prefillCache");
         }},
        {"wholeAudioLogMel",
         [](const Json& value, DecodingSettings& settings) {
             settings.options.wholeAudioLogMel = optionValue<bool>(value, "wholeAudioLogMel");
         }},
        {"temperature",
         [](const Json& value, DecodingSettings& settings) {
             const auto temperature = optionValue<float>(value, "temperature");
             // Negated so that NaN, for which both comparisons are false, would be refused as
             // well. The ends 0 and 1 are accepted.
             if (!(temperature >= 0.0f && temperature <= 1.0f)) {
                 throw std::invalid_argument("The option \"temperature\" must be between 0 and 1");
             }
             settings.options.temperature = temperature;
         }},
        // The search settings are checked by the engine, as for every other front end.
        {"beamSize",
         [](const Json& value, DecodingSettings& settings) {
             // The kind is still checked here: 2.5 is refused as not a whole number, while -3
             // passes on to the engine's own check.
             settings.options.beamSize = optionValue<std::int64_t>(value, "beamSize");
         }},
        {"bestOf",
         [](const Json& value, DecodingSettings& settings) {
             settings.options.bestOf = optionValue<std::int64_t>(value, "bestOf");
         }},
        {"patience",
         [](const Json& value, DecodingSettings& settings) {
             // Any JSON number will do for a float option, so 1 is as good as 1.0.
             settings.options.patience = optionValue<float>(value, "patience");
         }},
        {"lengthPenalty",
         [](const Json& value, DecodingSettings& settings) {
             settings.options.lengthPenalty = optionValue<float>(value, "lengthPenalty");
         }},
        {"seed",
         [](const Json& value, DecodingSettings& settings) {
             settings.options.seed = optionValue<std::int64_t>(value, "seed");
         }},
    });
    return table;
}

}  // namespace

SablonConfig engineConfig(const char* modelFolder, const char* optionsJson) {
    // Quiet and without downloads until told otherwise; downloadTokenizer stays false on both
    // paths below, as no option sets it.
    SablonConfig config{.verbose = false, .logLevel = Logging::LogLevel::none, .load = true, .download = false,
                        .downloadTokenizer = false};
    // Has to run before the checks below, since whether "model" was given is known only once the
    // options are read.
    engineOptions().apply(optionsJson, config);
    // Just a NULL folder counts as not given. After these two checks exactly one source of models
    // is left, which the branch below relies on.
    if (modelFolder && config.model) {
        throw std::invalid_argument("Give a model folder or the option \"model\", not both");
    }
    if (!modelFolder && !config.model) throw std::invalid_argument("no model folder and no option \"model\"");
    if (modelFolder) {
        config.modelFolder = std::string(modelFolder);
        // The models' folder doubles as the tokenizer's unless the caller named one, so this must
        // follow apply. With a "model" reference there is no such fallback.
        if (!config.tokenizerFolder) config.tokenizerFolder = std::filesystem::path(modelFolder);
    } else {
        // A reference is fetched and converted when it is not cached yet.
        config.download = true;
    }
    return config;
}

DecodingOptions decodingOptions(const char* optionsJson, const WhisperTokenizer& tokenizer) {
    DecodingSettings settings{.options = DecodingOptions()};
    transcriptionOptions().apply(optionsJson, settings);
    // Done after all readers have run, and tested for presence, not for content: a prompt given as
    // an option replaces the default tokens.
    if (settings.prompt) settings.options.promptTokens = textTokens(tokenizer, *settings.prompt);
    return settings.options;
}

DecodingOptions decodingOptionsForLanguage(const char* language) {
    auto options = DecodingOptions();
    // The string_view makes this a comparison of characters; comparing the pointers would not
    // recognise a caller's own "auto". The code is copied, so the caller's string need not outlive
    // the call.
    if (language && std::string_view(language) != "auto") options.language = std::string(language);
    return options;
}

}  // namespace Sablon::CApi
