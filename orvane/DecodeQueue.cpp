/*
 * Passes work between threads under one mutex. Producers store an utterance and then signal; next
 * sleeps until takeReadyJob finds something, and removes it as it hands it over. Closing only sets
 * a flag, so work already queued is still delivered.
 */
#include "orvane/DecodeQueue.hpp"

#include <algorithm>

namespace orvane {

void DecodeQueue::enqueueFinal(Utterance utterance) {
    {
        std::lock_guard lock(mutex_);
        // The finished utterance replaces its source's waiting snapshot, which would otherwise be
        // decoded after it.
        inProgress_.erase(utterance.source);
        finals_.push_back(std::move(utterance));
    }
    condition_.notify_one();
}

void DecodeQueue::updateInProgress(Utterance utterance) {
    {
        std::lock_guard lock(mutex_);
        const Source source = utterance.source;
        inProgress_.insert_or_assign(source, std::move(utterance));
    }
    condition_.notify_one();
}

void DecodeQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    condition_.notify_one();
}

std::optional<DecodeQueue::Job> DecodeQueue::next() {
    std::unique_lock lock(mutex_);
    while (true) {
        // Jobs are looked for before closed_ is checked, otherwise closing would lose those still
        // queued.
        if (auto job = takeReadyJob()) return job;
        if (closed_) return std::nullopt;
        condition_.wait(lock);
    }
}

std::optional<DecodeQueue::Job> DecodeQueue::takeReadyJob() {
    if (!finals_.empty()) {
        auto chosen = std::find_if(finals_.begin(), finals_.end(),
                                   [](const Utterance& utterance) { return utterance.source == Source::system; });
        if (chosen == finals_.end()) chosen = finals_.begin();
        // The samples are moved out before the erase destroys their utterance.
        Job job{chosen->source, std::move(chosen->samples), chosen->endedAt, true};
        finals_.erase(chosen);
        return job;
    }
    for (const Source source : {Source::system, Source::mic}) {
        const auto found = inProgress_.find(source);
        if (found == inProgress_.end()) continue;
        Job job{source, std::move(found->second.samples), std::nullopt, false};
        inProgress_.erase(found);
        return job;
    }
    return std::nullopt;
}

}  // namespace orvane
