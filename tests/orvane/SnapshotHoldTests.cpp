/*
 * Checks when a snapshot is handed over: at once if taken in speech, otherwise only when the same
 * source resumes. One hold serves the whole test, so each step depends on the state the previous
 * one left. Every snapshot has a different sample count, which identifies it in the results.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "orvane/SnapshotHold.hpp"

namespace orvane {
namespace {

Utterance snapshot(Source source, std::size_t samples) { return {source, std::vector<float>(samples), std::nullopt}; }

std::optional<std::size_t> lengthOf(const std::optional<Utterance>& utterance) {
    if (!utterance) return std::nullopt;
    return utterance->samples.size();
}

TEST(SnapshotHold, SnapshotsInSilenceWaitForSpeechAndGoWithTheUtterance) {
    SnapshotHold hold;
    EXPECT_EQ(lengthOf(hold.offer(snapshot(Source::mic, 1), false)), 1u) << "taken in speech: due at once";

    // Held under its source: speech from the system source must not release it, and the mic's
    // first resume empties the slot.
    EXPECT_EQ(lengthOf(hold.offer(snapshot(Source::mic, 2), true)), std::nullopt) << "taken in silence: held";
    EXPECT_EQ(lengthOf(hold.resume(Source::system)), std::nullopt) << "another source's speech";
    EXPECT_EQ(lengthOf(hold.resume(Source::mic)), 2u) << "speech resumed";
    EXPECT_EQ(lengthOf(hold.resume(Source::mic)), std::nullopt) << "handed over once";

    EXPECT_EQ(lengthOf(hold.offer(snapshot(Source::mic, 3), true)), std::nullopt);
    hold.drop(Source::mic);
    EXPECT_EQ(lengthOf(hold.resume(Source::mic)), std::nullopt) << "the utterance ended";

    EXPECT_EQ(lengthOf(hold.offer(snapshot(Source::system, 4), true)), std::nullopt);
    // The snapshot of 4 samples is discarded here, so the resume that follows finds nothing.
    EXPECT_EQ(lengthOf(hold.offer(snapshot(Source::system, 5), false)), 5u) << "a newer one supersedes it";
    EXPECT_EQ(lengthOf(hold.resume(Source::system)), std::nullopt);
}

}  // namespace
}  // namespace orvane
