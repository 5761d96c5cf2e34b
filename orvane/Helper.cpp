#include "orvane/Helper.hpp"

#include <thread>

#include "orvane/FrameReader.hpp"
#include "orvane/Output.hpp"
#include "orvane/ReaderThread.hpp"

namespace orvane {
namespace {

Output::Event transcriptEvent(const DecodeQueue::Job& job, const std::string& text) {
    Output::Event event = {{"type", "transcript"}, {"source", name(job.source)}, {"text", text}, {"final", job.final}};
    // Left out, not sent as 0, when the job has no end time.
    if (job.endedAt) event["ended_at"] = *job.endedAt;
    return event;
}

std::string describe(const std::exception& error) { return error.what(); }

std::string flushDropMessage() {
    return "a flush frame ended speech before it was announced: utterances shorter than the announce time (" +
           std::to_string(Segmenter::announceAfterVoicedFrames * Segmenter::frameMilliseconds) +
           " ms of voiced audio) were dropped by flushes; send a flush only when speech has ended";
}

}  // namespace

Output::Event speechEndedEvent(const Utterance& utterance) {
    return {{"type", "speech-ended"}, {"source", name(utterance.source)}, {"ended_at", utterance.endedAt.value_or(0)}};
}

std::string lastPathComponent(const std::string& path) {
    const auto end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? path : "/";
    const auto start = path.find_last_of('/', end);
    // For "/models/base/" end is 11 and start is 7, so four characters from index 8 give "base".
    // Without a slash before it, the name begins at 0.
    return path.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

Helper::Helper(Arguments arguments, int inputDescriptor, TranscriberFactory makeTranscriber, int stopDescriptor)
    : arguments_(std::move(arguments)),
      inputDescriptor_(inputDescriptor),
      stopDescriptor_(stopDescriptor),
      makeTranscriber_(std::move(makeTranscriber)) {}

int Helper::run() {
    ReaderThread reader([this] { readerBody(); }, readerStackSize);
    std::thread decoder([this, &reader] { decodeTask(reader); });
    // A plain join: the main thread is where stop signals land, and it must wait in a call that lets
    // their handler run at once (a semaphore's raw futex wait defers it under the thread sanitizer).
    decoder.join();
    // Returns at once when the model failed to load, since the reader was then never started.
    reader.join();
    // Reported last, after everything received before the broken frame has been transcribed, so that
    // "error" stays the line just before the exit.
    if (brokenInput_) {
        Output::emit({{"type", "error"}, {"message", *brokenInput_}});
        return 1;
    }
    return exitStatus_;
}

void Helper::decodeTask(ReaderThread& reader) {
    std::unique_ptr<UtteranceTranscriber> transcriber;
    try {
        transcriber = makeTranscriber_(arguments_);
    } catch (const std::exception& error) {
        Output::emit({{"type", "error"}, {"message", "Could not load the Whisper model: " + describe(error)}});
        exitStatus_ = 1;
        return;
    }
    Output::emit({{"type", "ready"}, {"model", lastPathComponent(arguments_.modelFolder)}});
    // Started after "ready" has been written, so no speech event can come before that line.
    reader.start();
    while (const auto job = queue_.next()) {
        if (transcriber) transcribeJob(*transcriber, *job);
    }
}

void Helper::transcribeJob(UtteranceTranscriber& transcriber, const DecodeQueue::Job& job) {
    try {
        const std::string text = transcriber.transcribe(job.samples);
        // An empty snapshot is dropped, but a final is reported even when empty, here and after a
        // failed decode, so that an ended utterance still gets its closing transcript.
        if (job.final || !text.empty()) Output::emit(transcriptEvent(job, text));
    } catch (const std::exception& error) {
        Output::log("decode failed (" + std::string(name(job.source)) + "): " + describe(error));
        if (job.final) Output::emit(transcriptEvent(job, ""));
    }
}

void Helper::readerBody() {
    std::map<Source, Segmenter> segmenters;
    segmenters.emplace(Source::system, Segmenter(Source::system));
    segmenters.emplace(Source::mic, Segmenter(Source::mic));
    const auto onEvent = [this](SegmenterEvent event) { handle(std::move(event)); };

    const auto endRunningUtterances = [&] {
        for (auto& [source, segmenter] : segmenters) {
            if (segmenter.inSpeech()) segmenter.endUtterance(onEvent);
        }
    };
    // A parent that flushes too often loses its speech before it is ever announced: said once.
    bool flushDropReported = false;
    const auto flush = [&] {
        for (auto& [source, segmenter] : segmenters) {
            if (!flushDropReported && segmenter.inSpeech() && !segmenter.announced()) {
                flushDropReported = true;
                Output::log(flushDropMessage());
            }
        }
        endRunningUtterances();
    };
    FrameReader reader(inputDescriptor_, stopDescriptor_);
    try {
        reader.run(
            [&](Source source, std::vector<float> samples) {
                auto& segmenter = segmenters.at(source);
                segmenter.push(samples, onEvent);
                if (!segmenter.speaking()) return;
                if (auto due = snapshotHold_.resume(source)) queue_.updateInProgress(std::move(*due));
            },
            flush,
            [](std::uint8_t kind) { Output::log("ignoring frames of unknown kind " + std::to_string(kind)); });
        if (const auto leftover = reader.leftover()) Output::log(*leftover);
    } catch (const FrameReader::OversizedFrame& error) {
        brokenInput_ = error.what();
    }
    // End of input, or a broken stream, ends every running utterance the same way a flush does.
    endRunningUtterances();
    queue_.close();
}

void Helper::handle(SegmenterEvent event) {
    if (const auto* started = std::get_if<SpeechStarted>(&event)) {
        Output::emit({{"type", "speech-started"}, {"source", name(started->source)}});
    } else if (auto* partial = std::get_if<Partial>(&event)) {
        if (auto due = snapshotHold_.offer(std::move(partial->utterance), partial->endsInSilence)) {
            queue_.updateInProgress(std::move(*due));
        }
    } else if (auto* ended = std::get_if<Ended>(&event)) {
        // The held snapshot goes first, since the final replaces it. The final is queued after
        // "speech-ended" is written, so the decode thread cannot print its transcript before that
        // line.
        snapshotHold_.drop(ended->utterance.source);
        Output::emit(speechEndedEvent(ended->utterance));
        queue_.enqueueFinal(std::move(ended->utterance));
    }
}

}  // namespace orvane
