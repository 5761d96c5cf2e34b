/*
 * Compares the shapes of loaded models, and the decoder's logits with the tokenizer's ids, so that
 * a mixed folder fails at load with both culprits named. Each comparison reads its sizes through
 * one lookup that yields nothing when there is no model to ask, and a missing size skips the
 * comparison instead of failing it. Mismatches end in one throwing helper that builds the message.
 */
#include "Sablon/Facade/ModelFolderConsistency.hpp"

#include <algorithm>
#include <string>

#include "FendralCore/Errors/ZovozazOrezi.hpp"
#include "Platform/Tokenizers/TokenizerFiles.hpp"
#include "Sablon/Models/ModelUtilities.hpp"
#include "Sablon/Tokenizer/WhisperTokenizerWrapper.hpp"

namespace Sablon {
namespace {

enum class Side { input, output };

// Borrows its FolderModel and feature name, so it must not outlive the check that builds it.
struct FeatureDimension {
    const FolderModel* owner;
    Side side;
    const char* feature;
};

// Two dimensions at one position that must be equal; `what` names them in the message.
struct Link {
    const char* what;
    FeatureDimension from;
    FeatureDimension to;
    std::size_t position;
};

// Gives nullopt for a component without a folder model, which is how caller-supplied components
// pass through the checks.
std::optional<std::int64_t> dimension(const FeatureDimension& dimension, std::size_t position) {
    if (!dimension.owner->model) return std::nullopt;
    const auto& model = *dimension.owner->model;
    return dimension.side == Side::input ? ModelUtilities::getModelInputDimension(model, dimension.feature, position)
                                         : ModelUtilities::getModelOutputDimension(model, dimension.feature, position);
}

[[noreturn]] void disagree(const std::string& what, const std::filesystem::path& first, const std::string& firstValue,
                           const std::filesystem::path& second, const std::string& secondValue) {
    throw FendralCore::ZovozazOrezi::modelsUnavailable("Models of one folder disagree on " + what + ": " +
                                                       first.string() + " has " + firstValue + ", " +
                                                       second.string() + " has " + secondValue);
}

// The ids are compared one by one because no order among them is assumed; a new special token that
// the engine steers with has to be added here to be covered.
int highestSpecialTokenId(const SpecialTokens& tokens) {
    return std::max({tokens.endToken, tokens.englishToken, tokens.noSpeechToken, tokens.noTimestampsToken,
                     tokens.specialTokenBegin, tokens.startOfPreviousToken, tokens.startOfTranscriptToken,
                     tokens.timeTokenBegin, tokens.transcribeToken, tokens.translateToken});
}

// Serves the error message alone: a tokenizer that is no wrapper, or has no source folder, is
// named in words instead of by path.
std::filesystem::path tokenizerFile(const WhisperTokenizer& tokenizer) {
    const auto* wrapper = dynamic_cast<const WhisperTokenizerWrapper*>(&tokenizer);
    if (!wrapper || !wrapper->sourceFolder()) return "the tokenizer";
    return *wrapper->sourceFolder() / Platform::Tokenizers::tokenizerDataFileName;
}

}  // namespace

void checkModelsFitTogether(const FolderModel& mel, const FolderModel& encoder, const FolderModel& decoder,
                            const FolderModel& prefill) {
    // Row order decides which mismatch is reported, since the first one throws. The position
    // applies to both ends of a link: the mel output is compared with the encoder input at
    // position 1 for bins and again at position 3 for frames.
    const Link links[] = {
        {"the mel bins", {&mel, Side::output, "melspectrogram_features"}, {&encoder, Side::input, "melspectrogram_features"}, 1},
        {"the mel frames", {&mel, Side::output, "melspectrogram_features"}, {&encoder, Side::input, "melspectrogram_features"}, 3},
        {"the encoder width", {&encoder, Side::output, "encoder_output_embeds"}, {&decoder, Side::input, "encoder_output_embeds"}, 1},
        {"the encoder positions", {&encoder, Side::output, "encoder_output_embeds"}, {&decoder, Side::input, "encoder_output_embeds"}, 3},
        {"the key cache width", {&prefill, Side::output, "key_cache_prefill"}, {&decoder, Side::input, "key_cache"}, 1},
        {"the value cache width", {&prefill, Side::output, "value_cache_prefill"}, {&decoder, Side::input, "value_cache"}, 1},
    };
    for (const auto& link : links) {
        const auto from = dimension(link.from, link.position);
        const auto to = dimension(link.to, link.position);
        // Both sizes must be known to be compared; without the first two tests an absent prefill
        // model would count as a disagreement.
        if (from && to && *from != *to) {
            disagree(link.what, link.from.owner->location, std::to_string(*from), link.to.owner->location,
                     std::to_string(*to));
        }
    }
}

void checkTokenizerFitsDecoder(const FolderModel& decoder, const WhisperTokenizer& tokenizer) {
    const auto logits = dimension({&decoder, Side::output, "logits"}, 2);
    if (!logits) return;
    // A vocabulary size is a count while a special token is an index, hence the + 1. With 100
    // vocabulary entries and a highest special id of 120, 121 logits are needed; 120 logits are
    // refused and the message says "token ids up to 120".
    const auto needed = std::max(tokenizer.vocabularySize(), highestSpecialTokenId(tokenizer.specialTokens()) + 1);
    if (*logits < needed) {
        disagree("the vocabulary", decoder.location, std::to_string(*logits) + " logits", tokenizerFile(tokenizer),
                 "token ids up to " + std::to_string(needed - 1));
    }
}

}  // namespace Sablon
