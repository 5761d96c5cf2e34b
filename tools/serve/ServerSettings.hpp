#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tools::serve {

// What one server may take on at once; every limit is enforced before the work it guards.
struct ServerLimits {
    // OpenAI's own limit on an upload.
    std::size_t maxUploadBytes = 25 * 1024 * 1024;
    double maxAudioSeconds = 2 * 60 * 60;
    // Transcriptions run at once; more wait in the queue, and beyond it are refused with 503.
    std::size_t concurrentTranscriptions = 1;
    std::size_t queuedTranscriptions = 8;
    // Open connections; one more is answered 503 and closed.
    std::size_t maxConnections = 512;
    // From the connection's first byte (or the end of the request before) to its last header byte.
    std::chrono::milliseconds headerTimeout{std::chrono::seconds(10)};
    std::chrono::milliseconds bodyTimeout{std::chrono::seconds(120)};
    // One write of a response, for a client that stops reading.
    std::chrono::milliseconds writeTimeout{std::chrono::seconds(30)};
};

struct ServerSettings {
    std::string address = "127.0.0.1";
    // 0 takes any free port (tests).
    std::uint16_t port = 8000;
    // Required on every request but /health when set.
    std::optional<std::string> apiKey;
    ServerLimits limits;
};

}  // namespace tools::serve
