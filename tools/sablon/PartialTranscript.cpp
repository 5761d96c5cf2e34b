/*
 * Records how far a transcription has come in a JSON file and decides whether a later run may go
 * on from it. TranscriptionIdentity::of fingerprints the audio, the model and the options.
 * PartialTranscript stores that identity with each checkpoint, and recorded() compares it with
 * this run's before it hands the checkpoint back. A file that cannot be opened counts as nothing
 * recorded, while a mismatch or malformed content throws ResumeRefused.
 */
#include "tools/sablon/PartialTranscript.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "FendralCore/Utilities/TextUtilities.hpp"
#include "Platform/Hub/ContentDigest.hpp"
#include "Sablon/ResultUtilities/SpokenText.hpp"
#include "Sablon/ResultWriters/AtomicFile.hpp"
#include "tools/sablon/PrintableText.hpp"

namespace tools::sablon {

namespace {

using ::Sablon::Coding::Json;
using Platform::Hub::ContentDigest;
using Platform::Hub::DigestKind;

// recorded() refuses a file with another number, so a layout that existing files do not share
// needs a new one.
constexpr int formatVersion = 1;

std::string fileDigest(const std::filesystem::path& file, std::int64_t size) {
    ContentDigest digest(DigestKind::sha256, size);
    try {
        digest.addFile(file, size);
    } catch (const std::exception&) {
        // Replaces the digest's own message with one that names the file.
        throw std::runtime_error("cannot read " + printable(file.string()) + " to record what it holds");
    }
    return digest.finish();
}

// The names, sizes and modification times of the folder's files: a model converted or copied again
// reads as another.
std::string folderDigest(const std::filesystem::path& folder) {
    // Names are relative to the folder, so this digest alone does not change when the folder
    // moves. File contents are not read: only a changed name, size or time shows.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const auto time = entry.last_write_time().time_since_epoch().count();
        // A file name cannot hold a zero byte, so the fields cannot run together: without it, "a"
        // of size 12 and "a1" of size 2 would both begin "a12".
        entries.push_back(entry.path().lexically_relative(folder).string() + '\0' + std::to_string(entry.file_size()) +
                          '\0' + std::to_string(time) + '\n');
    }
    // Directory iteration has no fixed order; unsorted, the same folder could give two digests.
    std::sort(entries.begin(), entries.end());
    ContentDigest digest(DigestKind::sha256, 0);
    for (const auto& entry : entries) digest.add(entry);
    return digest.finish();
}

// A value as a difference names it, cut short when long.
std::string shown(const Json* value) {
    if (!value) return "absent";
    // The ends of a long value are what tell two paths or hashes apart.
    auto text = value->dump();
    // A quoted SHA-256 is 66 characters long and becomes 24 + 3 + 36 = 63. The cut counts bytes,
    // so it may split a UTF-8 character, which printable() then replaces.
    if (text.size() > 64) text = text.substr(0, 24) + "..." + text.substr(text.size() - 36);
    return printable(text);
}

// "key: A then, B now" for every member the two objects do not share alike.
std::string differences(const Json& then, const Json& now) {
    // The recorded keys come first, then those only this run has, so a member missing on either
    // side is reported as "absent". A changed precision reads: quantize: "none" then, "int8" now.
    std::vector<std::string> keys;
    for (const auto& [key, value] : then.items()) keys.push_back(key);
    for (const auto& [key, value] : now.items()) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    std::string text;
    for (const auto& key : keys) {
        const Json* before = then.contains(key) ? &then.at(key) : nullptr;
        const Json* after = now.contains(key) ? &now.at(key) : nullptr;
        if (before && after && *before == *after) continue;
        text += (text.empty() ? "" : "; ") + key + ": " + shown(before) + " then, " + shown(after) + " now";
    }
    return text;
}

std::string spokenText(const std::vector<::Sablon::TranscriptionSegment>& segments) {
    std::string text;
    for (const auto& segment : ::Sablon::TranscriptionUtilities::spokenSegments(segments)) text += segment.text;
    return FendralCore::trimmed(text);
}

}  // namespace

TranscriptionIdentity TranscriptionIdentity::of(const std::filesystem::path& audioFile, const ::Sablon::Sablon& engine,
                                                const EngineOptions& engineOptions,
                                                const ::Sablon::DecodingOptions& options) {
    std::error_code error;
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(audioFile, error));
    // Checked before hashing, so that a missing file is reported with the system's reason.
    if (error) throw std::runtime_error("cannot read " + printable(audioFile.string()) + ": " + error.message());
    TranscriptionIdentity identity;
    identity.audio = {{"size", size}, {"sha256", fileDigest(audioFile, size)}};
    // Resolved so that the same folder named by a relative path or through a link is recorded
    // alike.
    const auto folder = std::filesystem::weakly_canonical(engine.modelFolder().value_or(std::filesystem::path()));
    identity.model = {{"folder", folder.string()}, {"files", folderDigest(folder)},
                      {"bfloat16", engineOptions.bfloat16}, {"quantize", engineOptions.int8 ? "int8" : "none"}};
    // A tokenizer inside the model folder itself is already covered by "files". A separate one
    // adds a member, so a run with it and a run without it do not match.
    if (const auto& tokenizer = engine.tokenizerFolder(); tokenizer && std::filesystem::weakly_canonical(*tokenizer) != folder) {
        identity.model["tokenizerFiles"] = folderDigest(*tokenizer);
    }
    identity.options = ::Sablon::Coding::encode(options);
    // Whether the engine logs changes nothing it writes.
    identity.options.erase("verbose");
    return identity;
}

PartialTranscript::PartialTranscript(std::filesystem::path file, TranscriptionIdentity identity)
    : file_(std::move(file)), identity_(std::move(identity)) {}

std::optional<::Sablon::TranscribeCheckpoint> PartialTranscript::recorded() const {
    std::ifstream input(file_, std::ios::binary);
    if (!input) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    const auto where = printable(file_.string());
    try {
        const auto json = ::Sablon::Coding::parse(text);
        // A missing format number reads as null, which differs from the expected one, so it is
        // refused like a wrong number. The object check comes first because value() throws on
        // other kinds of JSON.
        if (!json.is_object() || json.value("partialResultFormat", Json()) != formatVersion) {
            throw ResumeRefused("cannot resume: " + where + " is not a partial result of this sablon");
        }
        const struct {
            const char* key;
            const char* differs;
            const Json& now;
        } parts[] = {{"audio", "the audio file differs", identity_.audio},
                     {"model", "the model differs", identity_.model},
                     {"options", "the options differ", identity_.options}};
        // Stops at the first part that differs: with both another audio file and other options,
        // only the audio is reported.
        for (const auto& part : parts) {
            // at() throws when the part is missing, which the last handler turns into a refusal.
            const auto& then = json.at(part.key);
            if (then == part.now) continue;
            throw ResumeRefused("cannot resume: " + std::string(part.differs) + " from " + where + "'s: " +
                                differences(then, part.now));
        }
        return ::Sablon::Coding::decode<::Sablon::TranscribeCheckpoint>(json.at("checkpoint"), "checkpoint");
    } catch (const ResumeRefused&) {
        // ResumeRefused is itself a std::exception; without this handler the next one would wrap
        // its message in a second "cannot resume".
        throw;
    } catch (const std::exception& error) {
        throw ResumeRefused("cannot resume: " + where + " is not a partial result of this sablon: " + printable(error.what()));
    }
}

void PartialTranscript::write(const ::Sablon::TranscribeCheckpoint& checkpoint) const {
    // "incomplete" and "text" are for whoever opens the file: recorded() does not read them. The
    // other members must keep the keys it looks up.
    Json json = {{"partialResultFormat", formatVersion},
                 {"incomplete", true},
                 {"text", spokenText(checkpoint.segments)},
                 {"audio", identity_.audio},
                 {"model", identity_.model},
                 {"options", identity_.options},
                 {"checkpoint", ::Sablon::Coding::encode(checkpoint)}};
    ::Sablon::writeAtomically(file_, json.dump(1) + "\n");
}

void PartialTranscript::remove() const {
    std::error_code ignored;
    // Failure is ignored, a file already gone included: the result is written by now, and a
    // leftover should not fail the run.
    std::filesystem::remove(file_, ignored);
}

}  // namespace tools::sablon
