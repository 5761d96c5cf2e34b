/*
 * Checks the order in which queued utterances are handed to a decoder, and that waiting and
 * closing work across threads. Finals come before snapshots, and within each group system audio
 * comes before mic audio. Finals are all kept, while each source holds at most one snapshot, which
 * a newer snapshot or a final of that source removes. After closing, the remaining jobs are still
 * handed out before next() reports the end.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "orvane/DecodeQueue.hpp"

using namespace orvane;

namespace {

// The marker is the only sample, which lets a test recognise the job after it has passed through
// the queue.
Utterance utterance(Source source, float marker, std::optional<std::int64_t> endedAt = std::nullopt) {
    return {source, {marker}, endedAt};
}

// The marker sample of each job until the queue runs dry, with "f" for finals and "p" for snapshots.
std::vector<std::string> drain(DecodeQueue& queue) {
    // Closing comes first because next() blocks on an empty open queue; here it returns nothing
    // once the last job is taken.
    queue.close();
    std::vector<std::string> taken;
    while (const auto job = queue.next()) {
        taken.push_back(std::string(job->final ? "f" : "p").append(std::to_string(static_cast<int>(job->samples.at(0)))));
    }
    return taken;
}

TEST(DecodeQueue, OrderingRules) {
    struct Case {
        const char* name;
        std::function<void(DecodeQueue&)> fill;
        std::vector<std::string> expected;
    };
    // Each fill adds jobs in an order that differs from the expected one or adds one that must
    // vanish. In the fourth row snapshot 1 is dropped because final 3 is from the same mic, while
    // the system snapshot 2 survives.
    const std::vector<Case> cases = {
        {"system finals overtake mic finals, each source keeps its order",
         [](DecodeQueue& queue) {
             queue.enqueueFinal(utterance(Source::mic, 1));
             queue.enqueueFinal(utterance(Source::mic, 2));
             queue.enqueueFinal(utterance(Source::system, 3));
             queue.enqueueFinal(utterance(Source::system, 4));
         },
         {"f3", "f4", "f1", "f2"}},
        {"system snapshot before mic snapshot",
         [](DecodeQueue& queue) {
             queue.updateInProgress(utterance(Source::mic, 1));
             queue.updateInProgress(utterance(Source::system, 2));
         },
         {"p2", "p1"}},
        {"only the newest snapshot of a source",
         [](DecodeQueue& queue) {
             queue.updateInProgress(utterance(Source::mic, 1));
             queue.updateInProgress(utterance(Source::mic, 2));
         },
         {"p2"}},
        {"a final supersedes the snapshot of its source",
         [](DecodeQueue& queue) {
             queue.updateInProgress(utterance(Source::mic, 1));
             queue.updateInProgress(utterance(Source::system, 2));
             queue.enqueueFinal(utterance(Source::mic, 3));
         },
         {"f3", "p2"}},
        {"finals before snapshots",
         [](DecodeQueue& queue) {
             queue.updateInProgress(utterance(Source::system, 1));
             queue.enqueueFinal(utterance(Source::mic, 2));
         },
         {"f2", "p1"}},
    };
    for (const auto& testCase : cases) {
        DecodeQueue queue;
        testCase.fill(queue);
        EXPECT_EQ(drain(queue), testCase.expected) << testCase.name;
    }
}

TEST(DecodeQueue, JobsCarryTheEndTimeOfFinalsOnly) {
    DecodeQueue queue;
    queue.enqueueFinal(utterance(Source::mic, 1, 1234));
    // This snapshot is given an end time on purpose: the job made from it must not carry it.
    queue.updateInProgress(utterance(Source::system, 2, 99));
    queue.close();
    const auto final = queue.next();
    EXPECT_EQ(final->endedAt, 1234);
    EXPECT_EQ(final->source, Source::mic);
    EXPECT_FALSE(queue.next()->endedAt.has_value());
    EXPECT_FALSE(queue.next().has_value());
}

TEST(DecodeQueue, NextBlocksUntilAProducerActs) {
    // Each of these alone must wake a waiting consumer: a final, a snapshot, or closing.
    const std::vector<std::function<void(DecodeQueue&)>> producers = {
        [](DecodeQueue& queue) { queue.enqueueFinal(utterance(Source::mic, 1)); },
        [](DecodeQueue& queue) { queue.updateInProgress(utterance(Source::mic, 1)); },
        [](DecodeQueue& queue) { queue.close(); },
    };
    for (const auto& produce : producers) {
        DecodeQueue queue;
        // The future is declared after the queue and so destroyed before it; its destructor waits
        // for the task, which keeps the queue alive while next() runs.
        auto taken = std::async(std::launch::async, [&] { return queue.next(); });
        // Still not ready after 50 ms means the call is blocked and has not returned early with
        // nothing.
        EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
        produce(queue);
        taken.get();
    }
}

TEST(DecodeQueue, EveryFinalArrivesOnceUnderConcurrentUse) {
    DecodeQueue queue;
    constexpr int count = 2000;
    std::thread producer([&] {
        for (int index = 0; index < count; ++index) {
            // Snapshots carry -1 and may be replaced or dropped at any moment, so only finals are
            // counted. Even indices go to system and odd ones to mic.
            queue.updateInProgress(utterance(index % 2 ? Source::mic : Source::system, -1));
            queue.enqueueFinal(utterance(index % 2 ? Source::mic : Source::system, static_cast<float>(index)));
        }
        // Without closing, the consumer loop below would wait forever after the last job.
        queue.close();
    });
    std::vector<int> finals;
    while (const auto job = queue.next()) {
        if (job->final) finals.push_back(static_cast<int>(job->samples[0]));
    }
    producer.join();
    // System finals may overtake mic finals, so arrival order depends on timing; after sorting, a
    // lost or repeated index shows as a mismatch.
    std::sort(finals.begin(), finals.end());
    ASSERT_EQ(finals.size(), static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) EXPECT_EQ(finals[index], index);
}

}  // namespace
