/*
 * Turns manifest.json into a SpeechSet: clipOf converts each item to a clip, and the item's "set"
 * value then picks the member it goes to. A missing manifest, a missing required key or an unknown
 * kind throws, so a partly filled set is never returned.
 */
#include "SpeechSet.hpp"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace bench::accuracy {

namespace {

SpeechClip clipOf(const nlohmann::json& item, const std::filesystem::path& folder) {
    // An item without "voice" falls back to its "signal", and to an empty string when it has
    // neither.
    SpeechClip clip{.file = folder / item.at("file").get<std::string>(),
                    .text = item.value("text", ""),
                    .voice = item.value("voice", item.value("signal", "")),
                    .language = item.value("language", ""),
                    .sentence = -1,
                    .snrDb = std::nullopt,
                    .phrases = {}};
    if (item.contains("snr_db")) clip.snrDb = item.at("snr_db").get<int>();
    for (const auto& phrase : item.value("phrases", nlohmann::json::array())) {
        clip.phrases.push_back({phrase.at("text"), phrase.at("start"), phrase.at("end")});
    }
    // Sentence clips are named after their sentence's number: "017-voice.wav".
    const auto stem = clip.file.stem().string();
    // For "017-voice" the part before the dash is "017", read in decimal as 17. Without a dash the
    // whole stem is parsed; std::stoi throws if it doesn't start with a number.
    if (item.at("set") == "sentence" || item.at("set") == "noisy") clip.sentence = std::stoi(stem.substr(0, stem.find('-')));
    return clip;
}

}  // namespace

SpeechSet SpeechSet::read(const std::filesystem::path& folder) {
    std::ifstream file(folder / "manifest.json");
    if (!file) {
        throw std::runtime_error("no speech set in " + folder.string() + ": run tools/speechset/make-speechset first");
    }
    const auto manifest = nlohmann::json::parse(file);
    SpeechSet set;
    for (const auto& item : manifest.at("items")) {
        const auto kind = item.at("set").get<std::string>();
        auto clip = clipOf(item, folder);
        // Lists keep manifest order, but a second "long" item replaces the first.
        if (kind == "sentence") set.sentences.push_back(std::move(clip));
        else if (kind == "noisy") set.noisy.push_back(std::move(clip));
        else if (kind == "long") set.longRecording = std::move(clip);
        else if (kind == "language") set.languages.push_back(std::move(clip));
        else if (kind == "nonspeech") set.nonSpeech.push_back(std::move(clip));
        else throw std::runtime_error("speech set: unknown kind of item \"" + kind + "\"");
    }
    return set;
}

}  // namespace bench::accuracy
