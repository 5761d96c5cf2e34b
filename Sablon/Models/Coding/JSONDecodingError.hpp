#pragma once

#include <stdexcept>
#include <string>

namespace Sablon {

// Why a JSON form could not be read into a record. The message says where and what.
class JSONDecodingError : public std::runtime_error {
public:
    enum class Case { typeMismatch, keyNotFound, valueNotFound, dataCorrupted };

    JSONDecodingError(Case errorCase, const std::string& message)
        : std::runtime_error(message), case_(errorCase) {}

    Case errorCase() const { return case_; }
    std::string description() const { return what(); }

private:
    Case case_;
};

}  // namespace Sablon
