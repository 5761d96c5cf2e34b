/*
 * Checks the decoding of a byte stream of frames into audio samples, flushes and reports of
 * unknown kinds. A frame is one kind byte, a four-byte little-endian payload length and the
 * payload; kind 0 is system audio, 1 is mic audio and 2 is a flush. The reader keeps unfinished
 * frames and half samples between calls, so results must not depend on where reads are cut. Most
 * tests push bytes in directly, and the last two run the reader on pipes to check how end of input
 * and a stop request finish it.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <random>
#include <unistd.h>

#include "StreamFixtures.hpp"
#include "orvane/FrameReader.hpp"

using orvane::FrameReader;
using orvane::Source;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The casts keep the low byte of each shift, lowest byte first: a length of 1000 (0x3E8) is
// written as E8 03 00 00.
Bytes frameHeader(std::uint8_t kind, std::uint32_t length) {
    return {kind, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

Bytes concatenated(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The header length is taken from the payload, so frames built here are always consistent; tests
// that need a false length call frameHeader themselves.
Bytes frame(std::uint8_t kind, const Bytes& payload) {
    return concatenated({frameHeader(kind, static_cast<std::uint32_t>(payload.size())), payload});
}

// Records callbacks as text so that whole sequences compare in one assertion.
struct Recorder {
    std::vector<std::string> calls;

    // Samples are added with a leading space and six decimals, so an audio callback without
    // samples is recorded as "mic:" and remains visible in the sequence.
    void feed(FrameReader& reader, const Bytes& bytes) {
        reader.consume(bytes,
                       [this](Source source, std::vector<float> samples) {
                           std::string call(orvane::name(source));
                           call += ':';
                           for (float sample : samples) call.append(" ").append(std::to_string(sample));
                           calls.push_back(call);
                       },
                       [this] { calls.push_back("flush"); },
                       [this](std::uint8_t kind) { calls.push_back(std::string("unknown kind ").append(std::to_string(kind))); });
    }
};

// One reader sees all the reads in turn, so bytes left over from one are completed by the next.
// The descriptor is -1 because consume() is fed directly and nothing is read from it.
std::vector<std::string> deliver(const std::vector<Bytes>& reads) {
    FrameReader reader(-1);
    Recorder recorder;
    for (const auto& bytes : reads) recorder.feed(reader, bytes);
    return recorder.calls;
}

TEST(FrameReader, Cases) {
    // Samples are signed 16-bit little-endian values divided by 32768: 00 80 is -32768 and gives
    // -1.0, FF 7F is 32767 and gives 0.999969. The frame is 5 + 4 = 9 bytes long.
    const Bytes audio = frame(1, {0x00, 0x80, 0xFF, 0x7F});
    struct Case {
        const char* name;
        std::vector<Bytes> reads;
        std::vector<std::string> expected;
    };
    // The split rows cut the 9-byte frame after 6 bytes, inside the payload, and after 3, inside
    // the header. In the odd-byte row each source keeps its own half sample: system holds 0x11
    // until 0x22 arrives, making 0x2211 = 8721 and 8721 / 32768 = 0.266144, undisturbed by the mic
    // frame and the flush between them. An audio frame that completes no sample still causes a
    // callback, with an empty list.
    const std::vector<Case> cases = {
        {"extreme sample values", {audio}, {"mic: -1.000000 0.999969"}},
        {"frame split across reads arrives after its last byte",
         {Bytes(audio.begin(), audio.begin() + 6), Bytes(audio.begin() + 6, audio.end())},
         {"mic: -1.000000 0.999969"}},
        {"header in pieces", {Bytes(audio.begin(), audio.begin() + 3), Bytes(audio.begin() + 3, audio.end())},
         {"mic: -1.000000 0.999969"}},
        {"several frames in one read keep their order",
         {concatenated({frame(0, {0x00, 0x40}), frame(2, {}), frame(1, {0x00, 0xC0})})},
         {"system: 0.500000", "flush", "mic: -0.500000"}},
        {"empty audio frame", {frame(0, {})}, {"system:"}},
        {"an odd last byte starts the source's next sample, past other sources and flushes",
         {concatenated({frame(1, {0x00, 0x40, 0x00}), frame(0, {0x00, 0xC0, 0x11}), frame(2, {})}),
          concatenated({frame(1, {0x40}), frame(0, {0x22})})},
         {"mic: 0.500000", "system: -0.500000", "flush", "mic: 0.500000", "system: 0.266144"}},
        {"one-byte frames give a sample every second frame", {frame(1, {0x00}), frame(1, {0x80}), frame(1, {0x00})},
         {"mic:", "mic: -1.000000", "mic:"}},
        {"flush payload is skipped", {concatenated({frame(2, {1, 2, 3}), frame(1, {0x00, 0x40})})},
         {"flush", "mic: 0.500000"}},
        {"unknown kind is skipped by its length", {concatenated({frame(7, Bytes(10, 0x55)), frame(0, {0, 0})})},
         {"unknown kind 7", "system: 0.000000"}},
        {"each unknown kind is reported once, at its first frame",
         {concatenated({frame(7, {}), frame(255, {1}), frame(7, {2})}), frame(255, {}), frame(3, {})},
         {"unknown kind 7", "unknown kind 255", "unknown kind 3"}},
        {"the largest payload allowed waits for its bytes",
         {frameHeader(1, FrameReader::maximumPayloadBytes), Bytes(1000, 0)}, {}},
        {"partial frame at the end gives nothing", {Bytes(audio.begin(), audio.end() - 1)}, {}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(deliver(testCase.reads), testCase.expected) << testCase.name;
    }
}

TEST(FrameReader, WhatEndOfInputLeavesUnusedIsSaidWithItsByteCount) {
    const Bytes audio = frame(1, {0x00, 0x80, 0xFF, 0x7F});
    // The count covers everything that was not used. A cut frame includes its header, so 5 + 3
    // payload bytes make 8. In the last row two header bytes and one half sample per source make
    // 4, and system is named before mic although the mic byte came first. Two one-byte mic frames
    // form a whole sample and leave nothing.
    const std::pair<std::vector<Bytes>, std::optional<std::string>> cases[] = {
        {{audio}, std::nullopt},
        {{frame(1, {0x01}), frame(1, {0x02})}, std::nullopt},
        {{Bytes{1, 4, 0}}, "input ended inside a frame header: 3 bytes dropped"},
        {{Bytes(audio.begin(), audio.end() - 1)},
         "input ended inside a frame of kind 1 (3 of its 4 payload bytes had arrived): 8 bytes dropped"},
        {{frame(0, {1, 2, 3})}, "input ended with half a sample of system audio: 1 byte dropped"},
        {{frame(1, {1}), frame(0, {1}), Bytes{2, 0}},
         "input ended inside a frame header and with half a sample of system audio and with half a sample of mic "
         "audio: 4 bytes dropped"},
    };
    for (const auto& [reads, expected] : cases) {
        FrameReader reader(-1);
        Recorder recorder;
        for (const auto& bytes : reads) recorder.feed(reader, bytes);
        EXPECT_EQ(reader.leftover(), expected) << expected.value_or("nothing left");
    }
}

TEST(FrameReader, FramesCutAnywhereInASampleGiveTheSameSamples) {
    // The fixed seed makes a failing run repeatable.
    std::mt19937 random(11);
    Bytes system(64000), mic(48000);
    for (auto& byte : system) byte = static_cast<std::uint8_t>(random());
    for (auto& byte : mic) byte = static_cast<std::uint8_t>(random());
    // Samples are gathered per source, because the cut sizes change how the sources interleave and
    // how many callbacks there are, but not the samples of each source.
    const auto samplesOf = [](const Bytes& stream) {
        std::map<Source, std::vector<float>> samples;
        FrameReader reader(-1);
        reader.consume(stream, [&](Source source, std::vector<float> more) {
            samples[source].insert(samples[source].end(), more.begin(), more.end());
        }, [] {});
        EXPECT_EQ(reader.leftover(), std::nullopt);
        return samples;
    };
    // The baseline uses an even size, so no sample is split between frames. The size checks make
    // sure that it is complete: 64000 and 48000 bytes are 32000 and 24000 samples.
    const auto even = samplesOf(orvane::testing::streamCutAt(system, mic, {640}));
    ASSERT_EQ(even.at(Source::system).size(), 32000u);
    ASSERT_EQ(even.at(Source::mic).size(), 24000u);
    std::vector<std::size_t> anySizes(100);
    // Sizes run from 1 to 999 and are never zero, so each frame moves the stream forward.
    for (auto& size : anySizes) size = 1 + random() % 999;
    for (const auto& sizes : {std::vector<std::size_t>{641, 639}, {1}, {3, 1, 5}, anySizes}) {
        EXPECT_EQ(samplesOf(orvane::testing::streamCutAt(system, mic, sizes)), even) << ::testing::PrintToString(sizes);
    }
}

TEST(FrameReader, AnnouncedLengthAboveTheMaximumBreaksTheStream) {
    struct Case {
        std::uint32_t length;
        std::vector<Bytes> reads;  // the oversized header goes after these
        std::uint64_t frameNumber;
    };
    // Frame numbers start at 1 and count every frame, including flushes and unknown kinds: three
    // frames before the broken one make it number 4. The first row is just one byte over the
    // limit.
    const std::vector<Case> cases = {
        {FrameReader::maximumPayloadBytes + 1, {}, 1},
        {0xFFFFFFFF, {frame(0, {0x00, 0x40})}, 2},
        {0xFFFFFFFF, {concatenated({frame(9, {}), frame(2, {})}), frame(1, {0x00, 0xC0})}, 4},
    };
    for (const auto& testCase : cases) {
        FrameReader reader(-1);
        Recorder recorder;
        for (const auto& bytes : testCase.reads) recorder.feed(reader, bytes);
        // A copy taken before the broken header, to show afterwards that the throwing call added
        // nothing.
        const auto delivered = recorder.calls;
        // The header arrives with more frames behind it: none of them is delivered.
        const Bytes broken = concatenated({frameHeader(1, testCase.length), frame(0, {0x00, 0x40})});
        try {
            recorder.feed(reader, broken);
            ADD_FAILURE() << "no error for length " << testCase.length;
        } catch (const FrameReader::OversizedFrame& error) {
            EXPECT_EQ(error.frameNumber, testCase.frameNumber);
            EXPECT_EQ(error.kind, 1);
            EXPECT_EQ(error.length, testCase.length);
            EXPECT_NE(std::string(error.what()).find(std::to_string(testCase.length) + " bytes"), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(recorder.calls, delivered) << "frames before the broken one stay delivered, once";
    }
}

TEST(FrameReader, AnySplitGivesTheSameCallbacksAsOneRead) {
    std::mt19937 random(7);
    Bytes stream;
    for (int index = 0; index < 200; ++index) {
        const std::uint8_t kind = static_cast<std::uint8_t>(random() % 4);
        Bytes payload(random() % 40);
        for (auto& byte : payload) byte = static_cast<std::uint8_t>(random());
        // Kind 3 is turned into 9, so unknown frames are mixed with audio and flushes. Payloads
        // have 0 to 39 bytes, which brings in empty frames and half samples.
        const Bytes next = frame(kind == 3 ? 9 : kind, payload);
        stream.insert(stream.end(), next.begin(), next.end());
    }
    const auto whole = deliver({stream});
    // Guards against a reader that delivers nothing, for which every split would trivially agree.
    ASSERT_FALSE(whole.empty());
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<Bytes> reads;
        std::size_t position = 0;
        while (position < stream.size()) {
            // Reads are 1 to 17 bytes long and cut to what remains, so the loop always advances
            // and ends exactly at the end of the stream. Such short reads often fall inside the
            // 5-byte headers.
            const std::size_t length = std::min<std::size_t>(1 + random() % 17, stream.size() - position);
            reads.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(position),
                               stream.begin() + static_cast<std::ptrdiff_t>(position + length));
            position += length;
        }
        EXPECT_EQ(deliver(reads), whole) << "trial " << trial;
    }
}

TEST(FrameReader, RunReadsUntilEndOfInputAndDropsAPartialFrame) {
    int descriptors[2];
    ASSERT_EQ(pipe(descriptors), 0);
    const Bytes bytes = concatenated({frame(0, {0x00, 0x40}), Bytes{1, 4, 0}});
    ASSERT_EQ(write(descriptors[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Closing the only write end is what gives the reader end of input; with it open, run() would
    // keep waiting for more bytes.
    close(descriptors[1]);
    int frames = 0;
    FrameReader reader(descriptors[0]);
    reader.run([&](Source, std::vector<float>) { ++frames; }, [] {});
    close(descriptors[0]);
    EXPECT_EQ(frames, 1);
    // The three bytes of an unfinished header cause no callback and no error, and are still
    // accounted for after run() has returned.
    EXPECT_EQ(reader.leftover(), "input ended inside a frame header: 3 bytes dropped");
}

TEST(FrameReader, AStopEndsInputAfterWhatWasAlreadyWritten) {
    // Input stays open throughout: only the stop can end the run. The first frame is delivered while the
    // reader waits for more; the stop then finds two frames and half a header waiting behind it.
    int input[2], stop[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(stop), 0);
    const Bytes first = frame(1, {0x00, 0x40});
    const Bytes rest = concatenated({frame(0, {0x00, 0xC0}), frame(2, {}), Bytes{1, 4}});
    ASSERT_EQ(write(input[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    // Lets this thread wait until the reader has handled the first frame, so the rest is written
    // only after run() is under way.
    std::promise<void> firstDelivered;
    FrameReader reader(input[0], stop[0]);
    Recorder recorder;
    auto running = std::async(std::launch::async, [&] {
        reader.run(
            [&](Source source, std::vector<float> samples) {
                recorder.calls.push_back(std::string(orvane::name(source)) + ": " + std::to_string(samples.at(0)));
                // A promise can be set only once, so the input must contain a single mic frame;
                // the later frames are system audio and a flush.
                if (source == Source::mic) firstDelivered.set_value();
            },
            [&] { recorder.calls.push_back("flush"); });
    });
    firstDelivered.get_future().wait();
    // The rest is written before the stop, so these bytes are already in the pipe when the stop is
    // seen and must still be delivered.
    ASSERT_EQ(write(input[1], rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ASSERT_EQ(write(stop[1], "x", 1), 1);
    // Waiting for the task to finish also makes its writes to the recorder visible here, so the
    // calls are read only after this.
    running.get();
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"mic: 0.500000", "system: -0.500000", "flush"}));
    EXPECT_EQ(reader.leftover(), "input ended inside a frame header: 2 bytes dropped");
    // The descriptors are closed by the test, and only once the reader no longer uses them.
    for (const int descriptor : {input[0], input[1], stop[0], stop[1]}) close(descriptor);
}

}  // namespace
