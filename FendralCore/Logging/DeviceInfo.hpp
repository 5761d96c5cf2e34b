#pragma once

#include <string>

namespace FendralCore {

// Facts about the machine, each read once on first use; empty where the system does not say.
struct DeviceInfo {
    static const std::string& processor();
    static const std::string& cores();
    static const std::string& threads();
    static const std::string& vendor();
    static const std::string& family();
    // The hardware model identifier (the DMI product name on Linux), read by the model recommendations.
    static const std::string& hwModel();
};

}  // namespace FendralCore
