#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace tools::serve {

// A request the server refuses, with the HTTP status and the OpenAI API's error body:
// {"error": {"message", "type", "param", "code"}}.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, const std::string& message, std::optional<std::string> param = std::nullopt,
             std::optional<std::string> code = std::nullopt);

    int status() const { return status_; }
    // "invalid_request_error" for a 4xx status, "server_error" for a 5xx one.
    std::string type() const;
    nlohmann::ordered_json body() const;

private:
    int status_;
    std::optional<std::string> param_;
    std::optional<std::string> code_;
};

}  // namespace tools::serve
