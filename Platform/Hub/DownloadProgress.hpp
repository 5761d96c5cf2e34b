#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Platform::Hub {

// Progress of a snapshot download over all of its files. Bytes already in the cache count as completed
// without being transferred (whole blobs from the first report on, the kept part of an interrupted
// one when its transfer resumes), so a caller that wants a rate divides the growth of
// `transferredBytes` by the time it took, and the time left is what remains of `totalBytes` at that rate.
struct DownloadProgress {
    std::int64_t completedBytes = 0;
    std::int64_t totalBytes = 0;
    std::int64_t transferredBytes = 0;  // received over the network by this download
    std::size_t completedFiles = 0;
    std::size_t totalFiles = 0;

    double fractionCompleted() const {
        // Files count only while no byte total is known: 1 of 4 files gives 0.25, no files at all
        // 1.0.
        if (totalBytes > 0) return static_cast<double>(completedBytes) / static_cast<double>(totalBytes);
        return totalFiles == 0 ? 1.0 : static_cast<double>(completedFiles) / static_cast<double>(totalFiles);
    }
};

using ProgressHandler = std::function<void(const DownloadProgress&)>;

}  // namespace Platform::Hub
