#pragma once

#include <mutex>
#include <optional>
#include <unordered_map>

#include "FendralCore/Utilities/UUID.hpp"

namespace FendralCore {

// Per-window stop flags shared by a decoding loop and the progress callbacks that may stop it.
// Every operation runs whole under one lock, so a set and a get never interleave.
class EarlyStopActor {
public:
    void set(bool flag, const UUID& windowId);
    // False for a window without an entry.
    bool get(const UUID& windowId) const;
    // The flag the entry held, or nothing when there was none.
    std::optional<bool> remove(const UUID& windowId);

private:
    mutable std::mutex mutex_;
    std::unordered_map<UUID, bool> shouldStop_;
};

}  // namespace FendralCore
