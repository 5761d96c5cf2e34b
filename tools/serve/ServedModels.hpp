#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// Last: inside the namespace the class name hides the namespace name.
#include "Sablon/Facade/Sablon.hpp"

namespace tools::serve {

// The loaded engines by the references they were served under ("base", "openai/whisper-tiny"),
// shared by every request. The first is also the default, under OpenAI's own name "whisper-1",
// which clients written for that API send.
class ServedModels {
public:
    static constexpr std::string_view defaultAlias = "whisper-1";

    // The engine must outlive this object.
    void add(std::string reference, Sablon::Sablon& engine);

    // Throws ApiError (404, "model_not_found") for a name no model is served under.
    Sablon::Sablon& find(const std::string& name) const;
    // GET /v1/models: {"object": "list", "data": [{"id", "object": "model", "created", "owned_by"}]}.
    nlohmann::ordered_json list() const;

private:
    std::vector<std::pair<std::string, Sablon::Sablon*>> models_;
};

}  // namespace tools::serve
