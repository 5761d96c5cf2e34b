/*
 * Describes an input device by id and name, comparable and usable as a key in unordered
 * containers.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Sablon {

using AudioDeviceID = std::uint32_t;

// An input device that can record.
struct AudioDevice {
    AudioDeviceID id = 0;
    std::string name{};

    friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
};

}  // namespace Sablon

template <>
struct std::hash<Sablon::AudioDevice> {
    std::size_t operator()(const Sablon::AudioDevice& device) const noexcept {
        // Uses the same two fields as the equality, so equal devices hash alike.
        return std::hash<std::uint32_t>{}(device.id) * 31 + std::hash<std::string>{}(device.name);
    }
};
