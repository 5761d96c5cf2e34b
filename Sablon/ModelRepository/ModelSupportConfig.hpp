#pragma once

#include <string>
#include <vector>

#include "Sablon/ModelRepository/ModelSupport.hpp"

namespace Sablon {

// Which models run on which device families, as a repository publishes it. Fetched configurations
// of our own repositories are completed with the built-in families.
class ModelSupportConfig {
public:
    ModelSupportConfig(std::string repoName, std::string repoVersion, std::vector<DeviceSupport> deviceSupports,
                       bool includeFallback = true);

    const std::string& repoName() const { return repoName_; }
    const std::string& repoVersion() const { return repoVersion_; }
    const std::vector<DeviceSupport>& deviceSupports() const { return deviceSupports_; }
    // Every supported model of every family, in first-occurrence order.
    const std::vector<std::string>& knownModels() const { return knownModels_; }
    // For devices that match no family: every known model, "openai_whisper-base" by default.
    const DeviceSupport& defaultSupport() const { return defaultSupport_; }

    // The models of the family with the longest identifier prefix of `identifier`; the earlier
    // family wins a tie.
    ModelSupport modelSupport(const std::string& identifier) const;

private:
    std::string repoName_;
    std::string repoVersion_;
    std::vector<DeviceSupport> deviceSupports_;
    std::vector<std::string> knownModels_;
    DeviceSupport defaultSupport_;
};

// The built-in configuration, built once without merging.
const ModelSupportConfig& fallbackModelSupportConfig();

namespace Coding {

// Decoding always merges the built-in families, as if `includeFallback` were set.
template <>
struct Codec<ModelSupportConfig> {
    static Json encode(const ModelSupportConfig& config);
    static ModelSupportConfig decode(const Json& json, const std::string& codingPath);
};

}  // namespace Coding
}  // namespace Sablon
