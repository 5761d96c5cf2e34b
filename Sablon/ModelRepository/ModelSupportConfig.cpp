/*
 * Builds the table of which models run on which device families and answers lookups by device
 * identifier. The constructor may first merge in the built-in families, then derives the known
 * models, the default support and each family's disabled list, in an order where later steps read
 * earlier results. A lookup takes the family with the longest matching prefix, or the default
 * support when none matches. Decoding goes through the same constructor with merging on, and
 * encoding writes the families as they stand after merging.
 */
#include "Sablon/ModelRepository/ModelSupportConfig.hpp"

#include <algorithm>
#include <set>

#include "FendralCore/Logging/Logging.hpp"
#include "FendralCore/Utilities/CollectionUtilities.hpp"

namespace Sablon {
namespace {

using FendralCore::Logging;

// Compares whole identifiers, not prefixes: "iPhone14" and "iPhone14,2" do not count as shared.
bool sharesIdentifier(const DeviceSupport& left, const DeviceSupport& right) {
    return std::any_of(left.identifiers.begin(), left.identifiers.end(), [&](const std::string& identifier) {
        return std::find(right.identifiers.begin(), right.identifiers.end(), identifier) != right.identifiers.end();
    });
}

// Remote families gain the models of the first built-in family they share an identifier with;
// built-in families the remote file does not mention follow unchanged.
std::vector<DeviceSupport> mergedWithFallback(std::vector<DeviceSupport> remote,
                                              const std::vector<DeviceSupport>& fallback) {
    std::set<std::string> remoteIdentifiers;
    for (auto& family : remote) {
        remoteIdentifiers.insert(family.identifiers.begin(), family.identifiers.end());
        const auto match = std::find_if(fallback.begin(), fallback.end(), [&](const DeviceSupport& candidate) {
            return sharesIdentifier(family, candidate);
        });
        if (match == fallback.end()) continue;
        auto& supported = family.models.supported;
        // Only the supported list grows; the remote family keeps its own default and identifiers.
        // Remote models stay in front, so remote {a, b} with built-in {b, c} gives {a, b, c}.
        supported.insert(supported.end(), match->models.supported.begin(), match->models.supported.end());
        supported = FendralCore::orderedSet(supported);
    }
    // Runs after the loop above because it needs the identifiers of all remote families. One
    // shared identifier is enough to keep a built-in family from being appended.
    for (const auto& family : fallback) {
        const bool mentioned =
            std::any_of(family.identifiers.begin(), family.identifiers.end(),
                        [&](const std::string& identifier) { return remoteIdentifiers.contains(identifier); });
        if (!mentioned) remote.push_back(family);
    }
    return remote;
}

std::vector<std::string> allSupported(const std::vector<DeviceSupport>& families) {
    std::vector<std::string> models;
    for (const auto& family : families)
        models.insert(models.end(), family.models.supported.begin(), family.models.supported.end());
    return FendralCore::orderedSet(models);
}

std::vector<std::string> notIn(const std::vector<std::string>& models, const std::vector<std::string>& excluded) {
    std::vector<std::string> remaining;
    std::copy_if(models.begin(), models.end(), std::back_inserter(remaining), [&](const std::string& model) {
        return std::find(excluded.begin(), excluded.end(), model) == excluded.end();
    });
    return remaining;
}

// Formats names for the log: a and b become ["a", "b"], and an empty list becomes [].
std::string listed(const std::vector<std::string>& texts) {
    std::string list = "[";
    for (std::size_t index = 0; index < texts.size(); ++index) list += (index ? ", \"" : "\"") + texts[index] + "\"";
    return list + "]";
}

}  // namespace

ModelSupportConfig::ModelSupportConfig(std::string repoName, std::string repoVersion,
                                       std::vector<DeviceSupport> deviceSupports, bool includeFallback)
    : repoName_(std::move(repoName)), repoVersion_(std::move(repoVersion)), deviceSupports_(std::move(deviceSupports)) {
    // The built-in configuration itself has to be constructed with this flag off, since its
    // construction would otherwise ask for the built-in configuration again.
    if (includeFallback) {
        const auto& fallback = fallbackModelSupportConfig();
        // The built-in name is searched for this name, not the other way round, so any part of the
        // built-in name also turns merging on.
        if (fallback.repoName().find(repoName_) != std::string::npos) {
            deviceSupports_ = mergedWithFallback(std::move(deviceSupports_), fallback.deviceSupports());
        }
    }
    knownModels_ = allSupported(deviceSupports_);
    // Needs knownModels_ to be filled already. Nothing is disabled here because every known model
    // is listed as supported.
    defaultSupport_ = DeviceSupport{std::nullopt, {}, ModelSupport{"openai_whisper-base", knownModels_, {}}};
    // Comes last, as it needs the known models of all families, and replaces any disabled list
    // passed in. With families supporting {a, b} and {b, c}, the first gets c disabled and the
    // second a.
    for (auto& family : deviceSupports_) family.models.disabled = notIn(knownModels_, family.models.supported);
}

ModelSupport ModelSupportConfig::modelSupport(const std::string& identifier) const {
    const DeviceSupport* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& family : deviceSupports_) {
        for (const auto& prefix : family.identifiers) {
            // For "iPhone14,2", the prefix "iPhone14" (8 characters) beats "iPhone1" (7) whichever
            // comes first. The strict comparison keeps the earlier family on a tie, and the test
            // for no match yet lets even a zero-length prefix be taken.
            if (identifier.starts_with(prefix) && (!best || prefix.size() > bestLength)) {
                best = &family;
                bestLength = prefix.size();
            }
        }
    }
    if (!best) {
        Logging::info("No device support found for " + identifier + ", using default");
        return defaultSupport_.models;
    }
    Logging::debug("Matched " + identifier + " to devices: " + listed(best->identifiers));
    return best->models;
}

namespace Coding {

Json Codec<ModelSupportConfig>::encode(const ModelSupportConfig& config) {
    return Json{{"name", config.repoName()},
                {"version", config.repoVersion()},
                {"device_support", Coding::encode(config.deviceSupports())}};
}

ModelSupportConfig Codec<ModelSupportConfig>::decode(const Json& json, const std::string& codingPath) {
    const ObjectReader reader(json, codingPath);
    return ModelSupportConfig(reader.required<std::string>("name"), reader.required<std::string>("version"),
                              reader.required<std::vector<DeviceSupport>>("device_support"), true);
}

}  // namespace Coding
}  // namespace Sablon
