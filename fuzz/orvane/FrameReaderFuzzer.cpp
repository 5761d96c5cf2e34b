// Standard input of the helper: frames cut by the reader, audio fed to the segmenters. The first byte
// chooses how the rest is split into reads, since frames may arrive in any pieces; whatever the split,
// each source must get the same samples, and the same bytes must be left over at the end, as when the
// whole stream arrives in one read.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "orvane/FrameReader.hpp"
#include "orvane/Segmenter.hpp"

namespace {

struct Delivered {
    std::map<orvane::Source, std::vector<float>> samples;
    int flushes = 0;
    bool broken = false;
    std::optional<std::string> leftover;

    bool operator==(const Delivered&) const = default;
};

// Reads the stream in pieces of readSize bytes; every frame also goes to onFrame.
Delivered deliver(std::span<const std::uint8_t> stream, std::size_t readSize,
                  const orvane::FrameReader::FrameCallback& onFrame, const orvane::FrameReader::FlushCallback& onFlush) {
    Delivered delivered;
    orvane::FrameReader reader(-1);
    try {
        for (std::size_t offset = 0; offset < stream.size(); offset += readSize) {
            reader.consume(
                stream.subspan(offset, std::min(readSize, stream.size() - offset)),
                [&](orvane::Source source, std::vector<float> samples) {
                    auto& all = delivered.samples[source];
                    all.insert(all.end(), samples.begin(), samples.end());
                    onFrame(source, std::move(samples));
                },
                [&] {
                    ++delivered.flushes;
                    onFlush();
                },
                [](std::uint8_t) {});
        }
        delivered.leftover = reader.leftover();
    } catch (const orvane::FrameReader::OversizedFrame&) {
        delivered.broken = true;  // what is left over then depends on how much had been read
    }
    return delivered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t readSize = 1 + data[0] % 64;
    const std::span<const std::uint8_t> stream(data + 1, size - 1);

    std::map<orvane::Source, orvane::Segmenter> segmenters;
    for (const auto source : {orvane::Source::system, orvane::Source::mic}) {
        segmenters.emplace(source, orvane::Segmenter(source, [] { return std::int64_t{0}; }));
    }
    const auto onEvent = [](orvane::SegmenterEvent) {};
    const auto endAll = [&] {
        for (auto& [source, segmenter] : segmenters) {
            if (segmenter.inSpeech()) segmenter.endUtterance(onEvent);
        }
    };
    const auto inPieces = deliver(
        stream, readSize,
        [&](orvane::Source source, std::vector<float> samples) { segmenters.at(source).push(samples, onEvent); },
        endAll);
    endAll();
    const auto whole = deliver(stream, std::max<std::size_t>(stream.size(), 1), [](orvane::Source, std::vector<float>) {},
                               [] {});
    if (!(inPieces == whole)) __builtin_trap();
    return 0;
}
