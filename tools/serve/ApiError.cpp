/*
 * Keeps a refused request's status, message and optional fields, and derives the error type from
 * the status when the JSON body is built.
 */
#include "tools/serve/ApiError.hpp"

namespace tools::serve {

ApiError::ApiError(int status, const std::string& message, std::optional<std::string> param,
                   std::optional<std::string> code)
    : std::runtime_error(message), status_(status), param_(std::move(param)), code_(std::move(code)) {}

std::string ApiError::type() const { return status_ >= 500 ? "server_error" : "invalid_request_error"; }

nlohmann::ordered_json ApiError::body() const {
    // An absent param or code becomes an explicit null, so clients find all four keys in each
    // error body.
    const auto orNull = [](const std::optional<std::string>& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    return {{"error", {{"message", what()}, {"type", type()}, {"param", orNull(param_)}, {"code", orNull(code_)}}}};
}

}  // namespace tools::serve
