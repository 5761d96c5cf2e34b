/*
 * Times a known text against one audio file and writes the result as captions or other output
 * formats. Parsing fills a shared settings object, and the command's callback then runs the
 * alignment and stores its exit status. Cheap checks of the inputs and outputs come before the
 * engine is loaded. Failures up to that point leave as exceptions, while those of the alignment
 * and of writing its results are reported here and become a status.
 */
#include "tools/sablon/AlignCommand.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stop_token>

#include "Sablon/Facade/LanguageChoice.hpp"
#include "tools/sablon/DecodingFlags.hpp"
#include "tools/sablon/EngineOptions.hpp"
#include "tools/sablon/InterruptWatch.hpp"
#include "tools/sablon/PrintableText.hpp"
#include "tools/sablon/Program.hpp"
#include "tools/sablon/ProgressBar.hpp"
#include "tools/sablon/ResultOutput.hpp"

namespace tools::sablon {

namespace {

struct AlignSettings {
    std::string audio;
    std::string text;
    std::optional<std::string> language;
    EngineOptions engine;
    OutputFlags output;
    bool quiet = false;
};

// The text file's bytes, or standard input's for "-". Throws std::runtime_error when it cannot be read.
std::string readText(const std::string& file) {
    if (file == "-") return {std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    // Binary mode keeps the bytes as they are in the file, with no line-end translation on
    // platforms that do one.
    std::ifstream input(file, std::ios::binary);
    if (!input) throw std::runtime_error("cannot read the text " + printable(file));
    std::string text{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    if (input.bad()) throw std::runtime_error("cannot read the text " + printable(file));
    return text;
}

int alignFile(const AlignSettings& settings, Console& console) {
    ResultOutput output(settings.output, {settings.audio}, true);
    // A missing input fails the run as it fails a file of transcribe, before the model is loaded.
    for (const auto& file : {settings.audio, settings.text}) {
        // Only a regular file passes, so a folder is refused here as well.
        if (file != "-" && !std::filesystem::is_regular_file(file)) throw std::runtime_error(printable(file) + ": no such file");
    }
    // Asked before standard input is read and the model loaded, so that an output that cannot be
    // written does not cost that wait.
    output.requireWritable();
    const auto text = readText(settings.text);

    // Declared before the watch, whose handler refers to it, and so destroyed after it.
    std::stop_source stop;
    const InterruptWatch interrupts([&] { stop.request_stop(); });
    const LoadedEngine engine(settings.engine, console);
    ::Sablon::DecodingOptions options;
    // With "auto", as with no --language, the option stays empty and detection decides. A name is
    // turned into its code, so "english" becomes "en".
    if (settings.language && *settings.language != autoLanguage) options.language = languageCode(*settings.language);
    try {
        ::Sablon::requireLanguageSupport(*engine, options);
    } catch (const std::invalid_argument& error) {
        // Rethrown as a parser error naming the flag, so that it is reported like any other bad
        // --language value.
        throw CLI::ValidationError("--language", error.what());
    }
    std::optional<ProgressBar> bar;
    if (console.errorIsTerminal && !settings.quiet) {
        // The bar's callback reads the engine's progress by reference. The engine is declared
        // first and therefore outlives the bar on every way out.
        bar.emplace(console.err, std::filesystem::path(settings.audio).filename().string(), std::nullopt,
                    [&engine] { return engine->progress()->fractionCompleted(); }, console.errorColumns);
    }
    try {
        const auto result = engine->align(std::filesystem::path(settings.audio), text, options, stop.get_token());
        // The bar ends before anything is printed, here and in the handler below, so that it does
        // not mix with the results or the message.
        bar.reset();
        if (output.toStandardOutput()) console.out << result->text() << "\n";
        for (const auto& written : output.write(*result, 0, console.out)) {
            if (!settings.quiet) console.err << "sablon: wrote " << printable(written.string()) << "\n";
        }
    } catch (const std::exception& error) {
        bar.reset();
        // A signal usually surfaces as an exception from the stopped alignment. It is told from a
        // real failure here and gives the signal's status without an error line.
        if (const auto signal = interrupts.interruption()) return interruptedStatus(*signal);
        console.err << "sablon: " << printable(settings.audio) << ": " << printable(error.what()) << "\n";
        return failedRun;
    }
    return success;
}

}  // namespace

void defineAlign(CLI::App& command, Console& console, int& status) {
    // The options write into this object while parsing, after this function has returned. The
    // callback's copy of the pointer keeps it alive for as long as the command; console and status
    // are held by reference and must outlive the parse.
    auto settings = std::make_shared<AlignSettings>();
    command.add_option("AUDIO", settings->audio, "the audio file (any format FFmpeg reads)")->required();
    command.add_option("TEXT", settings->text,
                       "the text said in it, UTF-8: a segment for each line and each sentence; - reads standard input")
        ->required();
    command.add_option("--language", settings->language,
                       "language code of the text, e.g. en, or auto (the default): a multilingual model detects it")
        ->check([](const std::string& text) {
            return text == autoLanguage || languageCode(text) ? std::string() : "unknown language \"" + text + "\"";
        });
    settings->engine.define(command);
    // Set before the output flags are bound, so it stands unless one of them overwrites it.
    settings->output.format = "srt";
    settings->output.define(command);
    command.add_flag("--quiet", settings->quiet, "no progress bar and no list of files written");
    command.footer("Every word of the text is timed on the audio (the JSON's segments carry their \"words\"). A text "
                   "that is empty, not UTF-8, or longer than the audio can hold fails with status 1.");
    command.callback([settings, &console, &status] { status = alignFile(*settings, console); });
}

}  // namespace tools::sablon
