#include "FendralCore/Errors/ZovozazOrezi.hpp"

#include "FendralCore/Logging/Logging.hpp"

namespace FendralCore {

const std::string& ZovozazOrezi::description() const {
    Logging::error(message_);
    return message_;
}

// what() must not throw: if even building the log line fails, the message is still returned.
const char* ZovozazOrezi::what() const noexcept {
    try {
        Logging::error(message_);
    } catch (...) {
    }
    return message_.c_str();
}

}  // namespace FendralCore
