#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "orvane/Arguments.hpp"
#include "orvane/DecodeQueue.hpp"
#include "orvane/Output.hpp"
#include "orvane/Segmenter.hpp"
#include "orvane/SnapshotHold.hpp"
#include "orvane/UtteranceTranscriber.hpp"

namespace orvane {

// The helper process: a reader thread that turns standard input into utterances and speech events,
// and a decode task that loads the engine and transcribes the queued utterances one at a time.
class Helper {
public:
    static constexpr std::size_t readerStackSize = 1 << 20;

    // Once stopDescriptor (if any) turns readable, input ends as if closed after what it already holds.
    Helper(Arguments arguments, int inputDescriptor, TranscriberFactory makeTranscriber, int stopDescriptor = -1);

    // Runs until input has ended (or stopped, or turned out broken) and the queue is drained; returns the
    // exit status.
    int run();

private:
    void decodeTask(class ReaderThread& reader);
    void transcribeJob(UtteranceTranscriber& transcriber, const DecodeQueue::Job& job);
    void readerBody();
    void handle(SegmenterEvent event);

    Arguments arguments_;
    int inputDescriptor_;
    int stopDescriptor_;
    TranscriberFactory makeTranscriber_;
    DecodeQueue queue_;
    SnapshotHold snapshotHold_;  // the reader thread's
    int exitStatus_ = 0;
    std::optional<std::string> brokenInput_;  // why the reader stopped before end of input
};

// The event helpers, shared by the reader thread and the decode task.
Output::Event speechEndedEvent(const Utterance& utterance);
std::string lastPathComponent(const std::string& path);

}  // namespace orvane
