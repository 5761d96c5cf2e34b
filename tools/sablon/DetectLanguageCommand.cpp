/*
 * Prints the detected language and its probability for each audio file. The engine is loaded once
 * for all of them, and a file that fails is reported without stopping the rest.
 */
#include "tools/sablon/DetectLanguageCommand.hpp"

#include <cstdio>
#include <memory>

#include "Sablon/Facade/LanguageChoice.hpp"
#include "tools/sablon/EngineOptions.hpp"
#include "tools/sablon/PrintableText.hpp"
#include "tools/sablon/Program.hpp"

namespace tools::sablon {

std::string probabilityText(float probability) {
    char text[16];
    // Rounds to three decimals, so 0.98765 reads "0.988".
    std::snprintf(text, sizeof text, "%.3f", probability);
    return text;
}

namespace {

struct DetectLanguageSettings {
    std::vector<std::string> files;
    EngineOptions engine;
};

int detectAll(const DetectLanguageSettings& settings, Console& console) {
    // Outside the loop's try: when the model cannot be loaded, the exception ends the command.
    const LoadedEngine engine(settings.engine, console);
    int status = success;
    for (const auto& file : settings.files) {
        try {
            const auto detected = ::Sablon::DetectedLanguage::from(engine->detectLanguage(file));
            console.out << printable(file) << ": " << detected.code << " " << probabilityText(detected.probability) << "\n";
        } catch (const std::exception& error) {
            console.err << "sablon: " << printable(file) << ": " << printable(error.what()) << "\n";
            // One failure is enough for a failed status, and later successes do not clear it.
            status = failedRun;
        }
    }
    return status;
}

}  // namespace

void defineDetectLanguage(CLI::App& command, Console& console, int& status) {
    // Shared with the callback, because parsing fills it after this function has returned.
    auto settings = std::make_shared<DetectLanguageSettings>();
    command.add_option("FILE", settings->files, "audio files")->required();
    settings->engine.define(command);
    command.callback([settings, &console, &status] { status = detectAll(*settings, console); });
}

}  // namespace tools::sablon
