#pragma once

#include <utility>

#include "FendralCore/Locks/UnfairLock.hpp"

namespace FendralCore {

// A value guarded by its own lock. Each single read and each single write is atomic; a
// read-modify-write is two operations and needs an outer lock when it races with another.
template <typename Value>
class PropertyLock {
public:
    PropertyLock() = default;
    explicit PropertyLock(Value value) : value_(std::move(value)) {}

    // A copy gets a fresh lock and a snapshot of the value taken under the source's lock.
    PropertyLock(const PropertyLock& other) : value_(other.wrappedValue()) {}
    PropertyLock& operator=(const PropertyLock& other) {
        if (this != &other) setWrappedValue(other.wrappedValue());
        return *this;
    }

    Value wrappedValue() const {
        return lock_.withLock([this] { return value_; });
    }

    void setWrappedValue(Value value) {
        lock_.withLock([&] { value_ = std::move(value); });
    }

    // Runs the visitor on the value under the lock, for encoders that must not copy it.
    template <typename Visitor>
    decltype(auto) withValue(Visitor&& visitor) const {
        return lock_.withLock([&]() -> decltype(auto) { return std::forward<Visitor>(visitor)(value_); });
    }

private:
    UnfairLock lock_;
    Value value_{};
};

}  // namespace FendralCore
