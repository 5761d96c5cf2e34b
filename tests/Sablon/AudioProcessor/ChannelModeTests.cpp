/*
 * Pins down the JSON form of ChannelMode, the errors its decoder reports, and its equality and
 * hashing. Values are built with the two factory functions, encoded to text and decoded back, so
 * both directions are held to the same strings.
 */
#include <gtest/gtest.h>

#include "Sablon/AudioProcessor/AudioInputConfig.hpp"

using namespace Sablon;
using ChannelMode = AudioInputConfig::ChannelMode;
using Coding::Json;

namespace {

TEST(ChannelMode, JsonForms) {
    struct Case {
        ChannelMode mode;
        std::string json;
    };
    // A sum without a list leaves "_0" out, while an empty list is written as []. The two must
    // stay distinct in both directions.
    const std::vector<Case> cases = {
        {ChannelMode::specificChannel(3), R"({"specificChannel":{"_0":3}})"},
        {ChannelMode::sumChannels(), R"({"sumChannels":{}})"},
        {ChannelMode::sumChannels(std::vector<std::int64_t>{0, 2}), R"({"sumChannels":{"_0":[0,2]}})"},
        {ChannelMode::sumChannels(std::vector<std::int64_t>{}), R"({"sumChannels":{"_0":[]}})"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(Coding::encode(testCase.mode).dump(), testCase.json);
        EXPECT_EQ(Coding::decodeText<ChannelMode>(testCase.json), testCase.mode);
    }
    // A null list reads as no list, and an unknown key beside the known one is ignored.
    EXPECT_EQ(Coding::decodeText<ChannelMode>(R"({"sumChannels":{"_0":null},"other":1})"), ChannelMode::sumChannels());
    EXPECT_EQ(AudioInputConfig().channelMode, ChannelMode::sumChannels());
}

TEST(ChannelMode, DecodingErrors) {
    struct Case {
        std::string json;
        JSONDecodingError::Case expected;
    };
    // Exactly one known key must be present, so both and none are type mismatches. A missing "_0"
    // is an error for specificChannel only; sumChannels accepts it.
    const std::vector<Case> cases = {
        {R"({"specificChannel":{"_0":1},"sumChannels":{}})", JSONDecodingError::Case::typeMismatch},
        {R"({})", JSONDecodingError::Case::typeMismatch},
        {R"({"specificChannel":{}})", JSONDecodingError::Case::keyNotFound},
        {R"({"specificChannel":{"_0":"1"}})", JSONDecodingError::Case::typeMismatch},
        {R"({"sumChannels":[0]})", JSONDecodingError::Case::typeMismatch},
    };
    for (const auto& testCase : cases) {
        try {
            Coding::decodeText<ChannelMode>(testCase.json);
            ADD_FAILURE() << testCase.json;
        } catch (const JSONDecodingError& error) {
            EXPECT_EQ(error.errorCase(), testCase.expected) << testCase.json;
        }
    }
    // A missing exception needs no failure here, as the loop above has already reported it for
    // this case.
    try {
        Coding::decodeText<ChannelMode>(cases[0].json);
    } catch (const JSONDecodingError& error) {
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
}

// Unequal modes are compared directly and not by hash, since different values may share one.
TEST(ChannelMode, EqualityAndHashing) {
    const std::hash<ChannelMode> hash;
    EXPECT_EQ(hash(ChannelMode::specificChannel(1)), hash(ChannelMode::specificChannel(1)));
    EXPECT_NE(ChannelMode::specificChannel(1), ChannelMode::specificChannel(2));
    EXPECT_NE(ChannelMode::sumChannels(), ChannelMode::sumChannels(std::vector<std::int64_t>{}));
    EXPECT_EQ(hash(ChannelMode::sumChannels(std::vector<std::int64_t>{1})),
              hash(ChannelMode::sumChannels(std::vector<std::int64_t>{1})));
}

}  // namespace
