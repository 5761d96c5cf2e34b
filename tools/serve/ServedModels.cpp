/*
 * Looks up engines by name in a small vector kept in the order they were added, and lists them in
 * that order. It stores plain pointers, so lookups hand out references to engines owned elsewhere.
 */
#include "tools/serve/ServedModels.hpp"

#include <algorithm>

#include "tools/serve/ApiError.hpp"

namespace tools::serve {

void ServedModels::add(std::string reference, Sablon::Sablon& engine) { models_.emplace_back(std::move(reference), &engine); }

Sablon::Sablon& ServedModels::find(const std::string& name) const {
    // The alias is tried before the references; with no engines added it falls through to the 404.
    if (name == defaultAlias && !models_.empty()) return *models_.front().second;
    const auto found = std::ranges::find(models_, name, &std::pair<std::string, Sablon::Sablon*>::first);
    if (found != models_.end()) return *found->second;
    std::string served;
    for (const auto& [reference, engine] : models_) served += (served.empty() ? "" : ", ") + reference;
    // The requested name is cut to 200 bytes, which bounds the size of the message.
    throw ApiError(404,
                   "The model \"" + name.substr(0, 200) + "\" is not served here; this server has: " + served +
                       " (and " + std::string(defaultAlias) + " for the first)",
                   "model", "model_not_found");
}

nlohmann::ordered_json ServedModels::list() const {
    auto data = nlohmann::ordered_json::array();
    for (const auto& [reference, engine] : models_) {
        data.push_back({{"id", reference}, {"object", "model"}, {"created", 0}, {"owned_by", "sablon"}});
    }
    return {{"object", "list"}, {"data", data}};
}

}  // namespace tools::serve
