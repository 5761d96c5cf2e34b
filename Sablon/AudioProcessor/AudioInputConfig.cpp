/*
 * Reads a channel mode's two cases out of its variant and maps them to JSON and to a hash. encode
 * and the hash both ask specificChannelIndex first and take its absence to mean the sum case, so a
 * third alternative would need changes in both. decode picks the case from the object's key.
 */
#include "Sablon/AudioProcessor/AudioInputConfig.hpp"

#include "Sablon/Models/Coding/Hashing.hpp"

namespace Sablon {

using ChannelMode = AudioInputConfig::ChannelMode;

std::optional<std::int64_t> ChannelMode::specificChannelIndex() const {
    if (const auto* specific = std::get_if<SpecificChannel>(&mode_)) return specific->channel;
    return std::nullopt;
}

const std::optional<std::vector<std::int64_t>>& ChannelMode::summedChannels() const {
    // Static because a reference is returned; the other branch refers into this mode and lasts
    // only as long as it does.
    static const std::optional<std::vector<std::int64_t>> none;
    if (const auto* sum = std::get_if<SumChannels>(&mode_)) return sum->channels;
    return none;
}

namespace Coding {

namespace {
constexpr const char* specificKey = "specificChannel";
constexpr const char* sumKey = "sumChannels";
}  // namespace

Json Codec<ChannelMode>::encode(const ChannelMode& mode) {
    if (const auto channel = mode.specificChannelIndex()) return Json{{specificKey, Json{{"_0", *channel}}}};
    Json payload = Json::object();
    encodeIfPresent(payload, "_0", mode.summedChannels());
    return Json{{sumKey, payload}};
}

ChannelMode Codec<ChannelMode>::decode(const Json& json, const std::string& codingPath) {
    const ObjectReader reader(json, codingPath);
    const auto key = reader.caseKey({specificKey, sumKey});
    const ObjectReader payload(json.at(key), reader.memberPath(key));
    if (key == specificKey) return ChannelMode::specificChannel(payload.required<std::int64_t>("_0"));
    return ChannelMode::sumChannels(payload.optional<std::vector<std::int64_t>>("_0"));
}

}  // namespace Coding
}  // namespace Sablon

std::size_t std::hash<Sablon::AudioInputConfig::ChannelMode>::operator()(
    const Sablon::AudioInputConfig::ChannelMode& mode) const {
    if (const auto channel = mode.specificChannelIndex()) return Sablon::combinedHash(0, *channel);
    const auto& channels = mode.summedChannels();
    // The leading 0 or 1 separates the cases. has_value is hashed too because an absent list and
    // an empty one compare unequal.
    return Sablon::combinedHash(1, channels.has_value(), channels ? Sablon::sequenceHash(*channels) : 0);
}
