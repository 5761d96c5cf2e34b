/*
 * Keeps one stop flag per window id in a mutex-guarded map: set overwrites, get reads without
 * inserting an entry, and remove erases the entry and hands back the flag it held.
 */
#include "FendralCore/EarlyStop/EarlyStopActor.hpp"

namespace FendralCore {

void EarlyStopActor::set(bool flag, const UUID& windowId) {
    std::lock_guard guard(mutex_);
    shouldStop_[windowId] = flag;
}

bool EarlyStopActor::get(const UUID& windowId) const {
    std::lock_guard guard(mutex_);
    const auto entry = shouldStop_.find(windowId);
    return entry != shouldStop_.end() && entry->second;
}

std::optional<bool> EarlyStopActor::remove(const UUID& windowId) {
    std::lock_guard guard(mutex_);
    const auto entry = shouldStop_.find(windowId);
    if (entry == shouldStop_.end()) return std::nullopt;
    const bool flag = entry->second;
    shouldStop_.erase(entry);
    return flag;
}

}  // namespace FendralCore
