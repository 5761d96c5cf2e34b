// Standard input of the helper: frames cut by the reader, audio fed to the segmenters. The first byte
// chooses how the rest is split into reads, since frames may arrive in any pieces.
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>

#include "orvane/FrameReader.hpp"
#include "orvane/Segmenter.hpp"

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
    orvane::FrameReader reader(-1);
    try {
        for (std::size_t offset = 0; offset < stream.size(); offset += readSize) {
            reader.consume(stream.subspan(offset, std::min(readSize, stream.size() - offset)),
                           [&](orvane::Source source, std::vector<float> samples) {
                               segmenters.at(source).push(samples, onEvent);
                           },
                           endAll, [](std::uint8_t) {});
        }
    } catch (const orvane::FrameReader::OversizedFrame&) {
    }
    endAll();
    return 0;
}
