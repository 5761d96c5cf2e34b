#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Platform::ML::Whisper {

// Scratch memory kept between predictions: fresh buffers of this size cost a page fault per page on
// every call, and concurrent predictions each need their own.
template <typename Scratch>
class ScratchPool {
public:
    // Scratch taken from the pool for one prediction, given back when the lease ends.
    class Lease {
    public:
        Lease(ScratchPool& pool, std::unique_ptr<Scratch> scratch) : pool_(pool), scratch_(std::move(scratch)) {}
        ~Lease() { pool_.giveBack(std::move(scratch_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        Scratch& operator*() const { return *scratch_; }
        Scratch* operator->() const { return scratch_.get(); }

    private:
        ScratchPool& pool_;
        std::unique_ptr<Scratch> scratch_;
    };

    // Idle scratch when there is some, else a new one made by `make`.
    template <typename Make>
    Lease take(const Make& make) {
        {
            const std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                auto scratch = std::move(idle_.back());
                idle_.pop_back();
                return Lease(*this, std::move(scratch));
            }
        }
        return Lease(*this, make());
    }

private:
    void giveBack(std::unique_ptr<Scratch> scratch) {
        const std::lock_guard lock(mutex_);
        idle_.push_back(std::move(scratch));
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<Scratch>> idle_;
};

}  // namespace Platform::ML::Whisper
