#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Sablon/Models/Coding/JSONCoding.hpp"

namespace Sablon {

// How audio input is prepared before it reaches the engine.
struct AudioInputConfig {
    // How a multi-channel source becomes mono.
    class ChannelMode {
    public:
        // Take one channel; an index the source does not have means channel 0.
        static ChannelMode specificChannel(std::int64_t channel) { return ChannelMode(SpecificChannel{channel}); }
        // Sum the listed channels (all when absent or empty) and rescale to the loudest one's peak.
        static ChannelMode sumChannels(std::optional<std::vector<std::int64_t>> channels = std::nullopt) {
            return ChannelMode(SumChannels{std::move(channels)});
        }

        // The selected channel, when this is specificChannel.
        std::optional<std::int64_t> specificChannelIndex() const;
        bool isSumChannels() const { return std::holds_alternative<SumChannels>(mode_); }
        // The listed channels of sumChannels; absent for "all" and for specificChannel.
        const std::optional<std::vector<std::int64_t>>& summedChannels() const;

        friend bool operator==(const ChannelMode&, const ChannelMode&) = default;

    private:
        struct SpecificChannel {
            std::int64_t channel;
            friend bool operator==(const SpecificChannel&, const SpecificChannel&) = default;
        };
        struct SumChannels {
            std::optional<std::vector<std::int64_t>> channels;
            friend bool operator==(const SumChannels&, const SumChannels&) = default;
        };

        explicit ChannelMode(std::variant<SpecificChannel, SumChannels> mode) : mode_(std::move(mode)) {}

        std::variant<SpecificChannel, SumChannels> mode_;
    };

    ChannelMode channelMode = ChannelMode::sumChannels();
};

namespace Coding {

// {"specificChannel": {"_0": 1}}, {"sumChannels": {"_0": [0, 1]}}, or {"sumChannels": {}} for all.
template <>
struct Codec<AudioInputConfig::ChannelMode> {
    static Json encode(const AudioInputConfig::ChannelMode& mode);
    static AudioInputConfig::ChannelMode decode(const Json& json, const std::string& codingPath);
};

}  // namespace Coding
}  // namespace Sablon

template <>
struct std::hash<Sablon::AudioInputConfig::ChannelMode> {
    std::size_t operator()(const Sablon::AudioInputConfig::ChannelMode& mode) const;
};
