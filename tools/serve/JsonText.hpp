#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace tools::serve {

// A body line of JSON. Texts from the model or the client may hold bytes that are not UTF-8; they
// become U+FFFD instead of failing the response.
inline std::string jsonText(const nlohmann::ordered_json& json) {
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace tools::serve
