#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "Sablon/Facade/Sablon.hpp"
#include "Sablon/Models/Coding/JSONCoding.hpp"
#include "Sablon/Models/TranscribeCheckpoint.hpp"
#include "tools/sablon/EngineOptions.hpp"

namespace tools::sablon {

// A partial result that cannot be gone on from: another audio file, model or options, or a file that is
// not a partial result at all. The message says what differs.
class ResumeRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a transcription's result depends on, as a partial result records it: the audio file's size and
// SHA-256, the model folder (its files' names, sizes and times) with the precisions it is run at, and
// the decoding options.
struct TranscriptionIdentity {
    ::Sablon::Coding::Json audio;
    ::Sablon::Coding::Json model;
    ::Sablon::Coding::Json options;

    // Reads the whole audio file to hash it. Throws std::runtime_error when it cannot be read.
    static TranscriptionIdentity of(const std::filesystem::path& audioFile, const ::Sablon::Sablon& engine,
                                    const EngineOptions& engineOptions, const ::Sablon::DecodingOptions& options);
};

// The partial result of one audio file, kept beside its results while it is transcribed: the text so
// far, what it depends on and the checkpoint of the last window finished. Each write replaces the file
// whole, so that an interruption at any moment leaves the last one.
class PartialTranscript {
public:
    PartialTranscript(std::filesystem::path file, TranscriptionIdentity identity);

    const std::filesystem::path& file() const { return file_; }
    // The checkpoint recorded, when the file exists. Throws ResumeRefused when it is not a partial result
    // or records another audio file, model or options than this run's.
    std::optional<::Sablon::TranscribeCheckpoint> recorded() const;
    // Throws std::filesystem::filesystem_error when the file cannot be written.
    void write(const ::Sablon::TranscribeCheckpoint& checkpoint) const;
    // Once the result is written whole.
    void remove() const;

private:
    std::filesystem::path file_;
    TranscriptionIdentity identity_;
};

}  // namespace tools::sablon
