#include "Platform/ML/Whisper/SharedDecoderWeights.hpp"

#include <mutex>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace Platform::ML::Whisper {

namespace {

// The same file: device and inode, and the size and modification time so that a file rewritten in
// place is not taken for the one already mapped.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    off_t size;
    std::int64_t modifiedSeconds;
    std::int64_t modifiedNanoseconds;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> identityOf(const std::filesystem::path& file) {
    struct stat status{};
    if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

struct Loaded {
    FileIdentity file;
    WhisperGeometry geometry;
    WeightPrecision precision;
    std::weak_ptr<const SharedDecoderWeights> weights;
};

}  // namespace

SharedDecoderWeights::SharedDecoderWeights(const std::filesystem::path& weightsFile, const WhisperGeometry& geometry,
                                           WeightPrecision precision)
    : store_(weightsFile), weights_(store_, geometry, precision) {}

std::shared_ptr<const SharedDecoderWeights> SharedDecoderWeights::load(const std::filesystem::path& weightsFile,
                                                                       const WhisperGeometry& geometry,
                                                                       WeightPrecision precision) {
    const auto identity = identityOf(weightsFile);
    // Not a regular file: the store's own checks name what is wrong with it.
    if (!identity) return std::make_shared<const SharedDecoderWeights>(weightsFile, geometry, precision);

    static std::mutex mutex;
    static std::vector<Loaded> loaded;
    const std::lock_guard lock(mutex);
    std::erase_if(loaded, [](const Loaded& entry) { return entry.weights.expired(); });
    for (const auto& entry : loaded) {
        if (entry.file != *identity || entry.geometry != geometry || entry.precision != precision) continue;
        if (auto weights = entry.weights.lock()) return weights;
    }
    auto weights = std::make_shared<const SharedDecoderWeights>(weightsFile, geometry, precision);
    loaded.push_back({*identity, geometry, precision, weights});
    return weights;
}

}  // namespace Platform::ML::Whisper
