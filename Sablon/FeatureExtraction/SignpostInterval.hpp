#pragma once

#include <string_view>

#include "FendralCore/Logging/Logging.hpp"

namespace Sablon {

// A named signpost interval that ends when the scope does, also when it is left by an exception.
class SignpostInterval {
public:
    SignpostInterval(std::string_view name, const FendralCore::Signposter& signposter)
        : name_(name), signposter_(signposter), state_(FendralCore::Logging::beginSignpost(name, signposter)) {}
    ~SignpostInterval() { FendralCore::Logging::endSignpost(name_, state_, signposter_); }
    SignpostInterval(const SignpostInterval&) = delete;
    SignpostInterval& operator=(const SignpostInterval&) = delete;

private:
    std::string_view name_;
    const FendralCore::Signposter& signposter_;
    FendralCore::Signposter::IntervalState state_;
};

}  // namespace Sablon
