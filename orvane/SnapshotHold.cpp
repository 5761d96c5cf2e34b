/*
 * Keeps at most one snapshot per source in held_: offer() stores it or hands it straight back,
 * resume() takes it out and drop() discards it.
 */
#include "orvane/SnapshotHold.hpp"

namespace orvane {

std::optional<Utterance> SnapshotHold::offer(Utterance snapshot, bool endsInSilence) {
    if (endsInSilence) {
        const Source source = snapshot.source;
        held_.insert_or_assign(source, std::move(snapshot));
        return std::nullopt;
    }
    // An older held snapshot is now outdated, and resume() must not send it after this one.
    held_.erase(snapshot.source);
    return snapshot;
}

std::optional<Utterance> SnapshotHold::resume(Source source) {
    const auto found = held_.find(source);
    if (found == held_.end()) return std::nullopt;
    auto snapshot = std::move(found->second);
    held_.erase(found);
    return snapshot;
}

void SnapshotHold::drop(Source source) { held_.erase(source); }

}  // namespace orvane
