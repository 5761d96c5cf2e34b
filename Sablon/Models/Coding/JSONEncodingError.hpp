#pragma once

#include <stdexcept>
#include <string>

namespace Sablon {

// A value that has no JSON form, such as a non-finite number.
class JSONEncodingError : public std::runtime_error {
public:
    explicit JSONEncodingError(const std::string& message) : std::runtime_error(message) {}

    std::string description() const { return what(); }
};

}  // namespace Sablon
