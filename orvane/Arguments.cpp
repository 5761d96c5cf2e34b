#include "orvane/Arguments.hpp"

#include "orvane/FrameReader.hpp"

namespace orvane {

namespace {

// A beam size from 1 to 100 written as a plain decimal number; nothing otherwise.
std::optional<std::int64_t> beamSizeOf(const std::string& text) {
    // At most three digits can reach stoll, so it can neither throw nor overflow. Signs, spaces
    // and forms such as "1e2" are refused; "007" passes as 7, while "0100" is too long.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const auto value = std::stoll(text);
    // Three digits still allow 0 and 101 to 999, which are turned away here.
    return value >= 1 && value <= 100 ? std::optional(value) : std::nullopt;
}

}  // namespace

Arguments Arguments::parse(const std::vector<std::string>& arguments) {
    Arguments parsed;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& option = arguments[index];
        const bool hasValue = index + 1 < arguments.size();
        if (option == "--model-folder") {
            parsed.modelFolder = hasValue ? arguments[index + 1] : std::string();
        } else if (option == "--tokenizer-folder") {
            parsed.tokenizerFolder = hasValue ? std::optional(arguments[index + 1]) : std::nullopt;
        } else if (option == "--language") {
            parsed.language = hasValue ? std::optional(arguments[index + 1]) : std::nullopt;
        } else if (option == "--beam-size" && hasValue && beamSizeOf(arguments[index + 1])) {
            parsed.beamSize = *beamSizeOf(arguments[index + 1]);
        } else {
            if (option == "--help" || option == "-h") {
                parsed.helpRequested = true;
            } else if (option == "--full-precision") {
                parsed.fullPrecision = true;
            } else if (option == "--version") {
                parsed.versionRequested = true;
            } else {
                parsed.unknown.push_back(option);
            }
            continue;
        }
        if (!hasValue) break;
        ++index;  // the option's value, whatever it looks like
    }
    return parsed;
}

std::string Arguments::usage() {
    return "usage: orvane --model-folder FOLDER [--tokenizer-folder FOLDER] [--language CODE] [--beam-size N]\n"
           "              [--full-precision]\n"
           "       orvane --help | --version\n"
           "\n"
           "Transcribes the live audio of two sources, framed on standard input, into JSON events on\n"
           "standard output, one object per line. Diagnostics go to standard error.\n"
           "\n"
           "options:\n"
           "  --model-folder FOLDER      folder of the Whisper models (required)\n"
           "  --tokenizer-folder FOLDER  folder of tokenizer.json and tokenizer_config.json\n"
           "                             (default: orvane-tokenizers in the user's caches folder)\n"
           "  --language CODE            language of the speech, first two letters used; auto or none:\n"
           "                             detected; a warning when the model does not know them\n"
           "  --beam-size N              sequences a beam search follows, 1 to 100 (default: 1, greedy and\n"
           "                             quickest); a bad value is reported and ignored\n"
           "  --full-precision           single-precision products, as the reference computes (default:\n"
           "                             bfloat16 where the processor has it, twice as fast)\n"
           "  -h, --help                 print this text and exit\n"
           "  --version                  print the version and exit\n"
           "Unknown options are reported on standard error and ignored.\n"
           "\n"
           "input frames, back to back: kind (1 byte: 0 system, 1 mic, 2 flush), payload length (4 bytes,\n"
           "unsigned little-endian, at most " +
           std::to_string(FrameReader::maximumPayloadBytes) +
           "), payload (16 kHz mono signed 16-bit little-endian PCM; a frame may end inside a sample,\n"
           "which the same source's next frame completes)\n"
           "\n"
           "events:\n"
           "  {\"type\":\"ready\",\"model\":NAME}                   the models are loaded\n"
           "  {\"type\":\"speech-started\",\"source\":SOURCE}        SOURCE is \"system\" or \"mic\"\n"
           "  {\"type\":\"speech-ended\",\"source\":SOURCE,\"ended_at\":MILLISECONDS}\n"
           "  {\"type\":\"transcript\",\"source\":SOURCE,\"text\":TEXT,\"final\":BOOLEAN[,\"ended_at\":MILLISECONDS]}\n"
           "  {\"type\":\"error\",\"message\":TEXT}                  just before a failed exit\n"
           "\n"
           "SIGTERM, SIGINT or SIGHUP ends input as closing it would; a second one stops at once with an \"error\".\n"
           "\n"
           "exit status: 0 at end of input, 1 when the models cannot load, the input is broken or a second\n"
           "signal came, 2 without --model-folder.\n";
}

}  // namespace orvane
