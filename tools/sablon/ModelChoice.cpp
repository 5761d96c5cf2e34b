/*
 * Turns a model reference into a folder on disk and shows the progress on standard error. The
 * resolver does the work and reports through an observer, whose callbacks are set only for a
 * terminal that is not quiet. Download reports store byte counts under a mutex, and the progress
 * bar reads them from its own thread. The callbacks refer to locals of the function, so they are
 * valid only while it runs.
 */
#include "tools/sablon/ModelChoice.hpp"

#include <cstdio>
#include <mutex>
#include <optional>

#include "Sablon/ModelRepository/ModelReference.hpp"
#include "tools/sablon/ProgressBar.hpp"

namespace tools::sablon {

std::filesystem::path resolveModel(const std::string& reference, Console& console, bool quiet,
                                   ::Sablon::ModelResolverSettings settings) {
    // Parsed first, so a malformed reference throws before a bar or a download begins.
    const auto parsed = ::Sablon::ModelReference::parse(reference);
    // Declared before the bar, whose thread reads them until the bar is gone.
    std::mutex mutex;
    ByteCounts bytes;
    std::optional<ProgressBar> bar;
    ::Sablon::ResolutionObserver observer;
    if (console.errorIsTerminal && !quiet) {
        observer.downloadProgress = [&](const Platform::Hub::DownloadProgress& progress) {
            {
                const std::lock_guard lock(mutex);
                bytes = {progress.completedBytes, progress.totalBytes, progress.transferredBytes};
            }
            // The first report makes the bar and later ones only update the counts. The lock is
            // already released here, since the bar takes the same mutex to read them.
            if (bar) return;
            const auto current = [&] {
                const std::lock_guard lock(mutex);
                return bytes;
            };
            bar.emplace(
                console.err, reference, std::nullopt,
                [current] {
                    const auto counts = current();
                    // 50 of 200 bytes gives 0.25; a total of zero gives 0.0 instead of a division
                    // by zero.
                    return counts.total > 0 ? static_cast<double>(counts.done) / static_cast<double>(counts.total) : 0.0;
                },
                console.errorColumns, [current] { return std::optional<ByteCounts>(current()); });
        };
        observer.conversionStarted = [&](const std::string& model) {
            // Removes the bar before the line is written, so that its thread no longer draws on
            // the same stream.
            bar.reset();
            console.err << "Converting " << model << " into a model folder..." << std::flush;
        };
        // Completes the line that conversionStarted left open: 12.34 seconds ends it with " done
        // in 12.3 s".
        observer.conversionFinished = [&](double seconds) {
            char text[32];
            std::snprintf(text, sizeof text, " done in %.1f s\n", seconds);
            console.err << text << std::flush;
        };
    }
    return ::Sablon::ModelResolver(std::move(settings), std::move(observer)).resolve(parsed);
}

}  // namespace tools::sablon
