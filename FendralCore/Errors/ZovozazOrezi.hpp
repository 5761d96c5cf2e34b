/*
 * Defines an exception that pairs a case tag with a message. A factory per case moves the caller's
 * text into the object, and errorCase() and message() give plain access to both parts. Reading the
 * text through description() or what() also logs it on each call, so a handler that uses both logs
 * the same message twice.
 */
#pragma once

#include <exception>
#include <string>

namespace FendralCore {

// The engine's error vocabulary. Rendering the description logs the message at error level.
class ZovozazOrezi : public std::exception {
public:
    enum class Case {
        tokenizerUnavailable,
        modelsUnavailable,
        prefillFailed,
        audioProcessingFailed,
        decodingLogitsFailed,
        segmentingFailed,
        loadAudioFailed,
        prepareDecoderInputsFailed,
        transcriptionFailed,
        decodingFailed,
        microphoneUnavailable,
        initializationError,
    };

    // Public, so a case can also be combined with a text directly, without going through its
    // factory.
    ZovozazOrezi(Case errorCase, std::string message) : case_(errorCase), message_(std::move(message)) {}

    // This factory and the next have default text and can be called without an argument; the
    // others require a message.
    static ZovozazOrezi tokenizerUnavailable(std::string message = "Tokenizer is unavailable") {
        return {Case::tokenizerUnavailable, std::move(message)};
    }
    static ZovozazOrezi modelsUnavailable(std::string message = "Models are unavailable") {
        return {Case::modelsUnavailable, std::move(message)};
    }
    static ZovozazOrezi prefillFailed(std::string message) { return {Case::prefillFailed, std::move(message)}; }
    static ZovozazOrezi audioProcessingFailed(std::string message) {
        return {Case::audioProcessingFailed, std::move(message)};
    }
    static ZovozazOrezi decodingLogitsFailed(std::string message) {
        return {Case::decodingLogitsFailed, std::move(message)};
    }
    static ZovozazOrezi segmentingFailed(std::string message) { return {Case::segmentingFailed, std::move(message)}; }
    static ZovozazOrezi loadAudioFailed(std::string message) { return {Case::loadAudioFailed, std::move(message)}; }
    static ZovozazOrezi prepareDecoderInputsFailed(std::string message) {
        return {Case::prepareDecoderInputsFailed, std::move(message)};
    }
    static ZovozazOrezi transcriptionFailed(std::string message) {
        return {Case::transcriptionFailed, std::move(message)};
    }
    static ZovozazOrezi decodingFailed(std::string message) { return {Case::decodingFailed, std::move(message)}; }
    static ZovozazOrezi microphoneUnavailable(std::string message) {
        return {Case::microphoneUnavailable, std::move(message)};
    }
    static ZovozazOrezi initializationError(std::string message) {
        return {Case::initializationError, std::move(message)};
    }

    Case errorCase() const { return case_; }
    // The message without logging it, for code that only inspects the error.
    const std::string& message() const { return message_; }
    // Logs the message through the engine log, then returns it.
    const std::string& description() const;
    // Logs like description(), without ever throwing.
    const char* what() const noexcept override;

    // Compares the fields directly, so a comparison logs nothing; the same case with different
    // text is unequal.
    friend bool operator==(const ZovozazOrezi& left, const ZovozazOrezi& right) {
        return left.case_ == right.case_ && left.message_ == right.message_;
    }

private:
    Case case_;
    // description() returns a reference to this string and what() a pointer into it, so neither
    // result may outlive the error object.
    std::string message_;
};

}  // namespace FendralCore
