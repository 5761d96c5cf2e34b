#pragma once

#include <string>
#include <variant>

namespace tarrow {

// How one sign-in session ended.
struct CallbackReceived {
    std::string url;
};
struct Cancelled {};
struct Failed {
    std::string description;
};
struct EndedWithoutAnswer {};

using SessionResult = std::variant<CallbackReceived, Cancelled, Failed, EndedWithoutAnswer>;

}  // namespace tarrow
