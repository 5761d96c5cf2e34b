#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace FendralCore {

// Named trace intervals of one component. Intervals cost one level test unless logging is at debug
// level; then each ended interval is written to the system log with its duration.
class Signposter {
public:
    struct IntervalState {
        std::uint64_t identifier = 0;
        std::int64_t beganAtNanoseconds = 0;
        bool ended = false;
    };

    Signposter(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    IntervalState beginInterval(std::string_view name) const;
    void endInterval(std::string_view name, IntervalState& state) const;

private:
    std::string subsystem_;
    std::string category_;
};

}  // namespace FendralCore
