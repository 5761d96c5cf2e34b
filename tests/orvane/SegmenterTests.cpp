#include <gtest/gtest.h>

#include "orvane/Segmenter.hpp"

using namespace orvane;

namespace {

constexpr std::int64_t now = 1'700'000'000'000;
constexpr float loud = 0.1f;

std::vector<float> frames(std::size_t count, float level) { return std::vector<float>(count * Segmenter::frameSize, level); }

// Feeds a segmenter and keeps what it reports, with the frame number of each report.
struct SegmenterRun {
    Segmenter segmenter;
    std::vector<SegmenterEvent> events;
    std::vector<std::size_t> eventFrames;
    std::size_t framesPushed = 0;

    explicit SegmenterRun(Source source) : segmenter(source, [] { return now; }) {}

    void record(SegmenterEvent event) {
        // The two vectors grow together, so an index into one is valid for the other; framesOf
        // relies on this pairing.
        events.push_back(std::move(event));
        eventFrames.push_back(framesPushed);
    }

    // Pushes frame by frame so that every event is tied to the frame that caused it.
    void push(std::size_t count, float level) {
        for (std::size_t index = 0; index < count; ++index) {
            // Counted before the push, so frame numbers start at 1 and a report made during the
            // push carries the number of the frame being pushed.
            ++framesPushed;
            segmenter.push(frames(1, level), [this](SegmenterEvent event) { record(std::move(event)); });
        }
    }

    void end() {
        // No frame is added here, so a report gets the number of the last frame pushed.
        segmenter.endUtterance([this](SegmenterEvent event) { record(std::move(event)); });
    }

    template <typename Kind>
    std::vector<std::size_t> framesOf() const {
        std::vector<std::size_t> result;
        for (std::size_t index = 0; index < events.size(); ++index) {
            if (std::holds_alternative<Kind>(events[index])) result.push_back(eventFrames[index]);
        }
        return result;
    }

    // The result refers into events, so a later push or end that records something may invalidate
    // it. A missing kind throws, which fails the test instead of reading an event that is not
    // there.
    template <typename Kind>
    const Kind& first() const {
        for (const auto& event : events) {
            if (const auto* found = std::get_if<Kind>(&event)) return *found;
        }
        throw std::logic_error("no such event");
    }
};

TEST(Segmenter, SamplesWaitUntilAFrameIsComplete) {
    Segmenter segmenter(Source::mic, [] { return now; });
    const auto ignore = [](SegmenterEvent) {};
    // A frame is 320 samples: 100 + 100 leaves it incomplete and nothing is judged yet, then the
    // last 120 complete it.
    segmenter.push(std::vector<float>(100, loud), ignore);
    segmenter.push(std::vector<float>(100, loud), ignore);
    EXPECT_FALSE(segmenter.inSpeech());
    segmenter.push(std::vector<float>(120, loud), ignore);
    EXPECT_TRUE(segmenter.inSpeech());
}

TEST(Segmenter, ASingleLoudFrameIsDroppedSilently) {
    SegmenterRun run(Source::mic);
    run.push(1, loud);
    // Mic speech ends on the 35th silent frame, so 34 keep the segmenter in speech and one more
    // ends it. A single loud frame falls short of the ten needed for an announcement, hence no
    // event at all, not even an end.
    run.push(34, 0);
    EXPECT_TRUE(run.segmenter.inSpeech());
    run.push(1, 0);
    EXPECT_FALSE(run.segmenter.inSpeech());
    EXPECT_TRUE(run.events.empty());
}

TEST(Segmenter, SteadySpeechAnnouncesSnapshotsAndEnds) {
    struct Case {
        Source source;
        std::size_t silenceToEnd;
    };
    for (const auto& testCase : {Case{Source::mic, 35}, Case{Source::system, 60}}) {
        SegmenterRun run(testCase.source);
        run.push(20, 0);  // quiet lead-in fills the pre-roll
        run.push(150, loud);
        run.push(testCase.silenceToEnd, 0);

        // The announcement comes with the tenth loud frame, although the utterance opened on the
        // first.
        EXPECT_EQ(run.framesOf<SpeechStarted>(), std::vector<std::size_t>{20 + 10});
        // Snapshots after every 16 000 samples appended beyond the start frame, trailing silence included.
        std::vector<std::size_t> snapshots = {20 + 51, 20 + 101, 20 + 151};
        // 16 000 samples are 50 frames, so the fourth snapshot falls on frame 201 after the
        // lead-in, the 51st silent one. The system source gets there because it ends after 60
        // silent frames; the mic has already ended after 35.
        if (testCase.source == Source::system) snapshots.push_back(20 + 201);
        EXPECT_EQ(run.framesOf<Partial>(), snapshots);
        // Only 15 of the 20 lead-in frames are kept as pre-roll; the 51 loud frames follow them.
        EXPECT_EQ(run.first<Partial>().utterance.samples.size(), (15 + 51) * Segmenter::frameSize);
        EXPECT_FALSE(run.first<Partial>().utterance.endedAt.has_value());
        // Those taken in the trailing silence say so: the silence may end the utterance.
        std::vector<bool> inSilence;
        for (const auto& event : run.events) {
            if (const auto* partial = std::get_if<Partial>(&event)) inSilence.push_back(partial->endsInSilence);
        }
        // Speech covers frames 1 to 150 after the lead-in, so the snapshot at 151 already falls on
        // the first silent frame.
        std::vector<bool> expected = {false, false, true};
        if (testCase.source == Source::system) expected.push_back(true);
        EXPECT_EQ(inSilence, expected);

        ASSERT_EQ(run.framesOf<Ended>(), std::vector<std::size_t>{20 + 150 + testCase.silenceToEnd});
        const Utterance& ended = run.first<Ended>().utterance;
        EXPECT_EQ(ended.source, testCase.source);
        EXPECT_EQ(ended.samples.size(), (15 + 150 + testCase.silenceToEnd) * Segmenter::frameSize);
        EXPECT_EQ(ended.samples.front(), 0.0f) << "pre-roll first";
        EXPECT_EQ(ended.samples[15 * Segmenter::frameSize], loud);
        EXPECT_EQ(ended.samples.back(), 0.0f) << "the silence that ended it stays";
        // A frame lasts 20 ms and the end time is set back to where the silence began: 35 frames
        // give now - 700, 60 give now - 1200.
        EXPECT_EQ(*ended.endedAt, now - 20 * static_cast<std::int64_t>(testCase.silenceToEnd));
        EXPECT_FALSE(run.segmenter.inSpeech());
    }
}

TEST(Segmenter, LongSpeechIsCutAtTwentySecondsAndStartsAgainWithoutPreRoll) {
    SegmenterRun run(Source::mic);
    run.push(5, 0);
    // The first 995 loud frames fill the utterance, and the other 6 go into the next one.
    run.push(1000 + 1, loud);
    ASSERT_EQ(run.framesOf<Ended>().size(), 1u);
    EXPECT_EQ(run.first<Ended>().utterance.samples.size(), Segmenter::longestUtteranceSamples);
    // The cut comes in the middle of speech, so there is no trailing silence to subtract.
    EXPECT_EQ(*run.first<Ended>().utterance.endedAt, now);
    // 5 pre-roll frames + 995 voiced frames reach the limit; the next frame opens a new utterance.
    EXPECT_EQ(run.framesOf<Ended>().front(), 5u + 995u);
    EXPECT_TRUE(run.segmenter.inSpeech());
    run.push(9, loud);
    run.end();
    EXPECT_EQ(std::get<Ended>(run.events.back()).utterance.samples.size(), 15 * Segmenter::frameSize) << "6 + 9 frames, no pre-roll";
}

TEST(Segmenter, TheLongestUtteranceIsCutWhereItsLastSecondsAreQuietestAndTheRestCarriedOver) {
    // Frame levels of an utterance that reaches the longest length (1000 frames) after 5 silent lead-in
    // frames, which are its pre-roll.
    const auto levels = [](std::vector<std::pair<std::size_t, float>> stretches) {
        std::vector<float> result(995, loud);
        for (const auto& [first, level] : stretches) {
            for (std::size_t frame = first; frame < first + 10; ++frame) result[frame - 5] = level;
        }
        return result;
    };
    struct Case {
        const char* name;
        std::vector<float> levels;  // frame levels from utterance frame 5 on
        std::size_t kept;           // frames of the first utterance
        bool carriedSpeech;         // the rest opens the next utterance, announced at once
    };
    const Case cases[] = {
        // A pause 1.7 s before the limit: the boundaries whose 200 ms lie wholly in it tie, the latest wins.
        {"a pause in the last seconds", levels({{900, 0.003f}, {910, 0.003f}}), 915, true},
        {"a pause before the last seconds", levels({{700, 0.003f}, {710, 0.003f}}), 1000, false},
        // The quietest point lies in the silence that reaches the limit: what follows it is silence too,
        // and waits as pre-roll.
        {"quiet in a closing silence", levels({{980, 0.001f}, {990, 0.004f}}), 985, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        SegmenterRun run(Source::mic);
        run.push(5, 0);
        for (const float level : testCase.levels) run.push(1, level);
        ASSERT_EQ(run.framesOf<Ended>(), std::vector<std::size_t>{1000});
        const Utterance& first = run.first<Ended>().utterance;
        EXPECT_EQ(first.samples.size(), testCase.kept * Segmenter::frameSize);
        EXPECT_EQ(*first.endedAt, now - 20 * static_cast<std::int64_t>(1000 - testCase.kept)) << "when the cut was spoken";
        const auto announced = testCase.carriedSpeech ? std::vector<std::size_t>{15, 1000} : std::vector<std::size_t>{15};
        EXPECT_EQ(run.framesOf<SpeechStarted>(), announced);
        EXPECT_EQ(run.segmenter.inSpeech(), testCase.carriedSpeech);

        run.push(10, loud);
        run.end();
        const Utterance& second = std::get<Ended>(run.events.back()).utterance;
        // Every frame after the cut is in the next utterance, once: carried over or as its pre-roll.
        EXPECT_EQ(first.samples.size() + second.samples.size(), (1000 + 10) * Segmenter::frameSize);
        EXPECT_EQ(second.samples.front(), testCase.kept < 1000 ? testCase.levels[testCase.kept - 5] : loud);
    }
}

TEST(Segmenter, EndUtteranceReportsOnlyAnnouncedSpeech) {
    SegmenterRun run(Source::mic);
    // One frame short of the announcement, so ending here discards the speech without a report.
    run.push(9, loud);
    run.end();
    EXPECT_TRUE(run.events.empty());
    EXPECT_FALSE(run.segmenter.inSpeech());

    run.push(10, loud);
    // Three silent frames of 20 ms are far too few to end the utterance by themselves, but they
    // still move its end time back by 60 ms.
    run.push(3, 0);
    run.end();
    ASSERT_EQ(run.framesOf<Ended>().size(), 1u);
    EXPECT_EQ(*std::get<Ended>(run.events.back()).utterance.endedAt, now - 60);
}

TEST(Segmenter, ARisingNoiseFloorRaisesTheThreshold) {
    SegmenterRun run(Source::system);
    run.push(200, 0.004f);  // silent against the start threshold of 0.006; the floor settles near 0.004
    EXPECT_NEAR(run.segmenter.noiseFloor(), 0.004f, 1e-5f);
    EXPECT_FALSE(run.segmenter.inSpeech());
    // Three times the settled floor is about 0.012, so 0.011 stays silent although it would have
    // passed the initial 0.006; 0.02 clears the raised threshold.
    run.push(1, 0.011f);  // above the base 0.003, below 3 × floor
    EXPECT_FALSE(run.segmenter.inSpeech());
    run.push(1, 0.02f);
    EXPECT_TRUE(run.segmenter.inSpeech());
}

}  // namespace
