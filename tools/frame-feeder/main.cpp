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

#include "orvane/FrameEncoding.hpp"

namespace {

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

int usage() {
    std::cerr << "usage: frame-feeder [--system FILE] [--mic FILE] [--realtime]\n"
                 "  FILE: raw 16 kHz mono signed 16-bit little-endian PCM\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::uint8_t> sources[2];
    bool realtime = false;
    try {
        for (int index = 1; index < argc; ++index) {
            const std::string option = argv[index];
            if (option == "--realtime") {
                realtime = true;
            } else if ((option == "--system" || option == "--mic") && index + 1 < argc) {
                sources[option == "--mic" ? 1 : 0] = readFile(argv[++index]);
            } else {
                return usage();
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "frame-feeder: " << error.what() << "\n";
        return 1;
    }
    constexpr std::size_t frameBytes = 640;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t offset = 0, frameIndex = 0; offset < std::max(sources[0].size(), sources[1].size());
         offset += frameBytes, ++frameIndex) {
        std::vector<std::uint8_t> chunk;
        for (std::uint8_t kind = 0; kind < 2; ++kind) {
            const auto& bytes = sources[kind];
            if (offset >= bytes.size()) continue;
            const auto length = std::min(frameBytes, bytes.size() - offset);
            orvane::appendFrameHeader(chunk, kind, static_cast<std::uint32_t>(length));
            chunk.insert(chunk.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                         bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
        }
        if (realtime) std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * frameIndex));
        if (::write(STDOUT_FILENO, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) return 1;
    }
    return 0;
}
