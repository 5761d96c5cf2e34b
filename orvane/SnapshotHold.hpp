#pragma once

#include <map>
#include <optional>

#include "orvane/Utterance.hpp"

namespace orvane {

// Snapshots taken while their utterance ends in silence wait here until speech resumes. That silence
// may be the end of the utterance: a snapshot transcribed then adds no words, and the utterance's final
// job would wait behind it. A held snapshot is dropped when its utterance ends or a newer snapshot of
// its source comes. Used by the reader thread alone.
class SnapshotHold {
public:
    // What to hand to the decode queue now: the snapshot, unless it ends in silence.
    std::optional<Utterance> offer(Utterance snapshot, bool endsInSilence);
    // The source's speech goes on: its held snapshot, if any, is due.
    std::optional<Utterance> resume(Source source);
    // The source's utterance has ended: its held snapshot is not wanted any more.
    void drop(Source source);

private:
    std::map<Source, Utterance> held_;
};

}  // namespace orvane
