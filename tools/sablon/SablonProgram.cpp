/*
 * Builds the command line of the program and hands it to runApplication. Each command is
 * registered through the same small helper, which creates the subcommand and lets its define
 * function attach options and a callback to it. The callbacks run later, during runApplication,
 * and report through the shared status.
 */
#include "tools/sablon/SablonProgram.hpp"

#include "Platform/ML/Primitives/Kernels.hpp"
#include "ProjectVersion.hpp"
#include "tools/sablon/AlignCommand.hpp"
#include "tools/sablon/DetectLanguageCommand.hpp"
#include "tools/sablon/LiveCommand.hpp"
#include "tools/sablon/ModelFolderCommands.hpp"
#include "tools/sablon/ModelHubCommands.hpp"
#include "tools/sablon/Program.hpp"
#include "tools/sablon/TranscribeCommand.hpp"

namespace tools::sablon {

int runSablon(const std::vector<std::string>& arguments, Console& console) {
    auto application = makeApplication("sablon", "On-device Whisper speech recognition: files, models and the microphone.");
    // Given as a function, so the kernels are described only when --version is asked for.
    application->set_version_flag("--version", [] {
        return "sablon " + std::string(Project::version) + "\nkernels: " + Platform::ML::Primitives::activeKernelsDescription();
    });
    // At least one and at most one command: a bare call is a usage error, and so are two commands
    // together.
    application->require_subcommand(1, 1);
    // Lives here because the define functions take it by reference and their callbacks write to it
    // after those functions have returned.
    int status = success;
    const auto add = [&](const char* name, const char* description, const CommandDefinition& define) {
        define(*application->add_subcommand(name, description), console, status);
    };
    add("transcribe", "transcribe audio files to text, JSON or subtitles", defineTranscribe);
    add("align", "time a known text on its audio: words and segments as SRT, VTT or JSON", defineAlign);
    add("detect-language", "the spoken language of audio files, with its probability", defineDetectLanguage);
    add("live", "transcribe the microphone as you speak", defineLive);
    add("convert", "turn a Hugging Face Whisper checkpoint into a model folder", defineConvert);
    add("make-model", "write a model folder with seeded random weights, for tests", defineMakeModel);
    add("models", "the models by name and which of them are cached", defineModels);
    add("download", "download and convert a model; prints its model folder", defineDownload);
    return runApplication(*application, arguments, console, status);
}

}  // namespace tools::sablon
