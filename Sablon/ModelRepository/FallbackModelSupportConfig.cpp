/*
 * Builds the model support table used when no repository configuration is available. Shared model
 * lists are put together during static initialisation, fallbackFamilies() combines them with
 * device identifiers, and the accessor at the end wraps the result in one configuration object.
 */
#include "Sablon/ModelRepository/ModelSupportConfig.hpp"

namespace Sablon {
namespace {

using Models = std::vector<std::string>;

// Every family supports these; each list below adds the family's larger models to them.
const Models smallModels = {
    "openai_whisper-tiny",
    "openai_whisper-tiny.en",
    "openai_whisper-base",
    "openai_whisper-base.en",
    "openai_whisper-small",
    "openai_whisper-small.en",
};

// Copies smallModels and appends the larger names in the order given, without removing duplicates.
// The copy is made while the lists below are being initialised, so smallModels must stay defined
// above them; within one source file such objects are initialised in order of definition.
Models withSmallModels(std::initializer_list<std::string> larger) {
    Models models = smallModels;
    models.insert(models.end(), larger);
    return models;
}

// Shared by the A15 entry and the A16 to A18 entry, so a change here affects both. Each larger
// model here is a variant with a size suffix; with the six small ones the list has 14 names.
const Models phoneModels = withSmallModels({
    "openai_whisper-large-v2_949MB",
    "openai_whisper-large-v2_turbo_955MB",
    "openai_whisper-large-v3_947MB",
    "openai_whisper-large-v3_turbo_954MB",
    "distil-whisper_distil-large-v3_594MB",
    "distil-whisper_distil-large-v3_turbo_600MB",
    "openai_whisper-large-v3-v20240930_626MB",
    "openai_whisper-large-v3-v20240930_turbo_632MB",
});

// Has no turbo variants, unlike the phone and M2 lists.
const Models m1Models = withSmallModels({
    "openai_whisper-large-v2",
    "openai_whisper-large-v2_949MB",
    "openai_whisper-large-v3",
    "openai_whisper-large-v3_947MB",
    "distil-whisper_distil-large-v3",
    "distil-whisper_distil-large-v3_594MB",
    "openai_whisper-large-v3-v20240930_626MB",
});

// Contains everything in phoneModels and m1Models, and offers each larger model both with and
// without a size suffix. A name added to either of those lists has to be added here too if that is
// to remain true.
const Models m2Models = withSmallModels({
    "openai_whisper-large-v2",
    "openai_whisper-large-v2_949MB",
    "openai_whisper-large-v2_turbo",
    "openai_whisper-large-v2_turbo_955MB",
    "openai_whisper-large-v3",
    "openai_whisper-large-v3_947MB",
    "openai_whisper-large-v3_turbo",
    "openai_whisper-large-v3_turbo_954MB",
    "distil-whisper_distil-large-v3",
    "distil-whisper_distil-large-v3_594MB",
    "distil-whisper_distil-large-v3_turbo",
    "distil-whisper_distil-large-v3_turbo_600MB",
    "openai_whisper-large-v3-v20240930",
    "openai_whisper-large-v3-v20240930_turbo",
    "openai_whisper-large-v3-v20240930_626MB",
    "openai_whisper-large-v3-v20240930_turbo_632MB",
});

// In each entry the model named on its own also appears in that entry's list. The iPad13
// identifiers are divided between M1 and A14, so they are written out in full, while stems such as
// Mac14 stand for a whole group. The first entry spells out its four models instead of using a
// shared list.
std::vector<DeviceSupport> fallbackFamilies() {
    return {
        {"A12, A13, S9, S10",
         {"iPhone11", "iPhone12", "iPad12,1", "iPad12,2", "Watch7", "Watch8"},
         {"openai_whisper-tiny",
          {"openai_whisper-base", "openai_whisper-base.en", "openai_whisper-tiny", "openai_whisper-tiny.en"},
          {}}},
        {"A16, A17 Pro, A18",
         {"iPhone15", "iPhone16", "iPhone17", "iPad15,7", "iPad15,8", "iPad16,1", "iPad16,2"},
         {"openai_whisper-base", phoneModels, {}}},
        {"M1",
         {"MacBookPro17,1", "MacBookPro18,1", "MacBookPro18,2", "MacBookPro18,3", "MacBookPro18,4",
          "MacBookAir10,1", "Macmini9,1",     "iMac21,1",       "iMac21,2",       "Mac13",
          "iPad13,4",       "iPad13,5",       "iPad13,6",       "iPad13,7",       "iPad13,8",
          "iPad13,9",       "iPad13,10",      "iPad13,11",      "iPad13,16",      "iPad13,17"},
         {"openai_whisper-large-v3-v20240930_626MB", m1Models, {}}},
        {"M2, M3, M4",
         {"Mac14", "Mac15", "Mac16", "iPad14,3", "iPad14,4", "iPad14,5", "iPad14,6", "iPad14,8", "iPad14,9",
          "iPad14,10", "iPad14,11", "iPad15", "iPad16"},
         {"openai_whisper-large-v3-v20240930", m2Models, {}}},
        {"A14",
         {"iPhone13", "iPad13,1", "iPad13,2", "iPad13,18", "iPad13,19"},
         {"openai_whisper-base", smallModels, {}}},
        {"A15", {"iPhone14", "iPad14,1", "iPad14,2"}, {"openai_whisper-base", phoneModels, {}}},
    };
}

}  // namespace

// The object is built on the first call, once even with several threads, and lives until the
// program ends, so the reference stays valid. It reads the lists above, so it must not be called
// before they are initialised.
const ModelSupportConfig& fallbackModelSupportConfig() {
    static const ModelSupportConfig config("sablon-coreml-fallback", "0.4", fallbackFamilies(), false);
    return config;
}

}  // namespace Sablon
