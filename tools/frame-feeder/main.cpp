// Writes two raw 16 kHz mono 16-bit little-endian recordings to standard output as orvane's input
// frames, interleaved in 20 ms frames the way a capture loop sends them, optionally at real-time pace.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

#include "ProjectVersion.hpp"
#include "orvane/FrameEncoding.hpp"

namespace {

// Printed to standard output for --help, but to standard error when an option lacks its file,
// since standard output carries the frames.
constexpr const char* usageText =
    "usage: frame-feeder [--system FILE] [--mic FILE] [--realtime]\n"
    "       frame-feeder --help | --version\n"
    "\n"
    "Writes the recordings to standard output as orvane's input frames, both sources interleaved in\n"
    "20 ms frames.\n"
    "\n"
    "options:\n"
    "  --system FILE  audio of the system source\n"
    "  --mic FILE     audio of the microphone source\n"
    "  --realtime     send at real-time pace instead of at once\n"
    "  -h, --help     print this text and exit\n"
    "  --version      print the version and exit\n"
    "FILE: raw 16 kHz mono signed 16-bit little-endian PCM. Unknown options are reported and skipped.\n";

// Loads the whole recording into memory as raw bytes. An unreadable file throws, which main turns
// into exit status 1.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    // Index 0 is the system source and index 1 the microphone. The index is also written as the
    // kind in the frame header, so the two must stay in step.
    std::vector<std::uint8_t> sources[2];
    bool realtime = false;
    try {
        for (int index = 1; index < argc; ++index) {
            const std::string option = argv[index];
            if (option == "--help" || option == "-h") {
                std::cout << usageText;
                return 0;
            } else if (option == "--version") {
                std::cout << "frame-feeder " << Project::version << "\n";
                return 0;
            } else if (option == "--realtime") {
                realtime = true;
            } else if (option == "--system" || option == "--mic") {
                // Checked before ++index below, which would otherwise step past the last argument.
                if (index + 1 == argc) {
                    std::cerr << "frame-feeder: " << option << " needs a file\n" << usageText;
                    return 2;
                }
                // Giving the same option again replaces the earlier recording.
                sources[option == "--mic" ? 1 : 0] = readFile(argv[++index]);
            } else {
                std::cerr << "frame-feeder: warning: ignoring unknown " << (option.starts_with('-') ? "option " : "argument ")
                          << option << "\n";
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "frame-feeder: " << error.what() << "\n";
        return 1;
    }
    // 20 ms at 16,000 samples a second is 320 samples, and at 2 bytes each 640 bytes.
    constexpr std::size_t frameBytes = 640;
    const auto start = std::chrono::steady_clock::now();
    // Runs until the longer recording is used up. With no recordings the bound is 0, nothing is
    // written and the exit status is 0.
    for (std::size_t offset = 0, frameIndex = 0; offset < std::max(sources[0].size(), sources[1].size());
         offset += frameBytes, ++frameIndex) {
        std::vector<std::uint8_t> chunk;
        for (std::uint8_t kind = 0; kind < 2; ++kind) {
            const auto& bytes = sources[kind];
            // A source that has ended, or was not given, is left out of the chunk instead of being
            // padded with silence.
            if (offset >= bytes.size()) continue;
            // The last frame may be short: 1000 bytes are sent as 640 and then 360, and the header
            // carries the actual length.
            const auto length = std::min(frameBytes, bytes.size() - offset);
            orvane::appendFrameHeader(chunk, kind, static_cast<std::uint32_t>(length));
            chunk.insert(chunk.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                         bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
        }
        // Waits for a time counted from the start, not from the previous frame, so delays do not
        // add up. Frame 0 goes out at once and frame 50 is due after 1000 ms.
        if (realtime) std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * frameIndex));
        if (::write(STDOUT_FILENO, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) return 1;
    }
    return 0;
}
