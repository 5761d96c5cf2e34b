#pragma once

#include <cstdint>
#include <string>

namespace Platform::Audio {

// One audio device as the sound system lists it; a device without input channels cannot record.
struct AudioInputDevice {
    std::uint32_t id = 0;
    std::string name{};
    std::uint32_t inputChannelCount = 0;
};

}  // namespace Platform::Audio
