#include "FendralCore/Errors/ZovozazOrezi.hpp"

#include "FendralCore/Logging/Logging.hpp"

namespace FendralCore {

const std::string& ZovozazOrezi::description() const {
    Logging::error(message_);
    return message_;
}

}  // namespace FendralCore
