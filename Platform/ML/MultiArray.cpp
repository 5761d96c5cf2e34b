/*
 * Implements an array of typed elements, stored in row-major order in an aligned block that is
 * held through a shared pointer. The block also carries an identity, a version and a cache of
 * values derived from its contents. mutableData() raises the version and derivedValue() accepts a
 * cached value only at the current version, so a write makes old results stale without clearing
 * them. Single elements are read and written as double after a range check.
 */
#include "Platform/ML/MultiArray.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <mutex>
#include <optional>

namespace Platform::ML {

namespace {

constexpr std::size_t storageAlignment = 64;

// A counter gives each block its own number, while an address could be reused after a free.
// Starting at 1 leaves 0 unassigned.
std::atomic<std::uint64_t> nextStorageIdentity{1};

// Multiplies the dimensions, keeping the count low enough that its size in bytes also fits in 64
// signed bits. An empty shape counts 1 element; a zero dimension gives 0 and is skipped as a
// divisor.
std::int64_t checkedCount(const MultiArray::Shape& shape, MultiArrayDataType dataType) {
    const auto limit = std::numeric_limits<std::int64_t>::max() / static_cast<std::int64_t>(elementSize(dataType));
    std::int64_t count = 1;
    for (const auto dimension : shape) {
        if (dimension < 0) throw std::invalid_argument("MultiArray: negative dimension " + std::to_string(dimension));
        if (dimension != 0 && count > limit / dimension) throw std::invalid_argument("MultiArray: shape too large");
        count *= dimension;
    }
    return count;
}

// The last dimension is contiguous: shape [2, 3, 4] gives strides [12, 4, 1]. A zero dimension
// counts as 1, so no stride becomes 0.
MultiArray::Shape rowMajorStrides(const MultiArray::Shape& shape) {
    MultiArray::Shape strides(shape.size(), 1);
    for (std::size_t i = shape.size(); i-- > 1;) strides[i - 1] = strides[i] * std::max<std::int64_t>(shape[i], 1);
    return strides;
}

}  // namespace

struct MultiArray::Storage {
    struct Free {
        void operator()(void* pointer) const { std::free(pointer); }
    };

    explicit Storage(std::size_t byteCount, Contents contents) {
        // aligned_alloc needs a size that is a multiple of the alignment, and a non-zero one.
        const auto rounded = std::max<std::size_t>(storageAlignment,
                                                   (byteCount + storageAlignment - 1) / storageAlignment * storageAlignment);
        // Even an array without elements gets one block of 64 bytes, so its data pointer is not
        // null.
        bytes.reset(std::aligned_alloc(storageAlignment, rounded));
        if (!bytes) throw std::bad_alloc();
        if (contents == Contents::zeroed) std::memset(bytes.get(), 0, rounded);
    }

    // One cached result. The future is stored before the value exists, so that other threads
    // asking for it can wait instead of computing it again.
    struct Derived {
        std::uint64_t key;
        std::uint64_t version;
        std::shared_future<std::shared_ptr<const void>> value;
    };

    std::unique_ptr<void, Free> bytes;
    // Relaxed order is enough, as the number only has to be unique and orders no other memory.
    const std::uint64_t identity = nextStorageIdentity.fetch_add(1, std::memory_order_relaxed);
    std::atomic<std::uint64_t> version{0};
    std::mutex derivedMutex;
    std::vector<Derived> derived;
};

MultiArray::MultiArray() : MultiArray(Shape{0}, MultiArrayDataType::float32) {}

// byteCount() is called on an object still under construction, so the members it reads must be
// initialised before storage_.
MultiArray::MultiArray(Shape shape, MultiArrayDataType dataType, Contents contents)
    : shape_(std::move(shape)),
      strides_(rowMajorStrides(shape_)),
      dataType_(dataType),
      count_(checkedCount(shape_, dataType)),
      storage_(std::make_shared<Storage>(byteCount(), contents)) {}

const void* MultiArray::data() const { return storage_->bytes.get(); }

void* MultiArray::mutableData() {
    // The version rises when the pointer is handed out, not when it is written through. Writes
    // made after a derivedValue() call therefore need a fresh call here, or the cached value still
    // counts as current.
    storage_->version.fetch_add(1, std::memory_order_release);
    return storage_->bytes.get();
}

std::uint64_t MultiArray::storageIdentity() const { return storage_->identity; }

std::uint64_t MultiArray::contentVersion() const { return storage_->version.load(std::memory_order_acquire); }

std::shared_ptr<const void> MultiArray::derivedValue(std::uint64_t key,
                                                     const std::function<std::shared_ptr<const void>()>& make) const {
    auto& storage = *storage_;
    // Read before make() runs, so a write during the computation leaves the result filed under the
    // older version, and the next caller computes again.
    const auto version = contentVersion();
    // Made only when this caller computes: a hit, the path of every decoder step, allocates nothing.
    std::optional<std::promise<std::shared_ptr<const void>>> promise;
    std::shared_future<std::shared_ptr<const void>> computed;
    {
        // The lock covers only the lookup and the placeholder. make() runs outside it, so it may
        // ask for other keys; asking for its own key at the same version would wait for itself
        // forever.
        const std::lock_guard lock(storage.derivedMutex);
        const auto found = std::find_if(storage.derived.begin(), storage.derived.end(),
                                        [&](const Storage::Derived& entry) { return entry.key == key; });
        if (found != storage.derived.end() && found->version == version) {
            computed = found->value;
        } else {
            Storage::Derived entry{key, version, promise.emplace().get_future().share()};
            // A stale entry is replaced, so there is at most one per key: a value from version 3
            // gives way once the version is 4. Threads waiting on the old one hold their own copy
            // of its future.
            if (found != storage.derived.end()) *found = std::move(entry);
            else storage.derived.push_back(std::move(entry));
        }
    }
    // Blocks while another thread is still computing, and rethrows that thread's exception if it
    // failed.
    if (!promise) return computed.get();
    try {
        auto value = make();
        promise->set_value(value);
        return value;
    } catch (...) {
        // Those waiting get the failure; the next caller tries again.
        promise->set_exception(std::current_exception());
        const std::lock_guard lock(storage.derivedMutex);
        // The version is compared too, because another caller may have put a newer entry under
        // this key in the meantime.
        std::erase_if(storage.derived,
                      [&](const Storage::Derived& entry) { return entry.key == key && entry.version == version; });
        throw;
    }
}

void MultiArray::requireType(MultiArrayDataType expected) const {
    if (expected != dataType_) {
        throw std::logic_error("MultiArray: elements are " + std::string(name(dataType_)) + ", not " +
                               std::string(name(expected)));
    }
}

void MultiArray::checkOffset(std::int64_t elementOffset) const {
    // The offset one past the end is refused, so an array without elements accepts none.
    if (elementOffset < 0 || elementOffset >= count_) {
        throw std::out_of_range("MultiArray: offset " + std::to_string(elementOffset) + " outside " +
                                std::to_string(count_) + " elements");
    }
}

std::int64_t MultiArray::offset(const Shape& index) const {
    if (index.size() != shape_.size()) {
        throw std::out_of_range("MultiArray: index of " + std::to_string(index.size()) + " positions for " +
                                std::to_string(shape_.size()) + " dimensions");
    }
    std::int64_t result = 0;
    for (std::size_t i = 0; i < index.size(); ++i) {
        if (index[i] < 0 || index[i] >= shape_[i]) {
            throw std::out_of_range("MultiArray: index " + std::to_string(index[i]) + " outside dimension " +
                                    std::to_string(i) + " of size " + std::to_string(shape_[i]));
        }
        // With shape [2, 3, 4], index [1, 2, 3] gives 1 * 12 + 2 * 4 + 3 * 1 = 23, the last of 24
        // elements.
        result += index[i] * strides_[i];
    }
    return result;
}

// The offset counts elements in storage order, not bytes. Each of the four types fits in a double
// without loss.
double MultiArray::valueAt(std::int64_t elementOffset) const {
    checkOffset(elementOffset);
    const auto* bytes = storage_->bytes.get();
    switch (dataType_) {
        case MultiArrayDataType::float16: return static_cast<double>(static_cast<const Float16*>(bytes)[elementOffset]);
        case MultiArrayDataType::float32: return static_cast<const float*>(bytes)[elementOffset];
        case MultiArrayDataType::float64: return static_cast<const double*>(bytes)[elementOffset];
        case MultiArrayDataType::int32: return static_cast<const std::int32_t*>(bytes)[elementOffset];
    }
    return 0;
}

void MultiArray::setValueAt(std::int64_t elementOffset, double value) {
    checkOffset(elementOffset);
    // Comes after the range check, so a refused offset leaves the version alone. Each successful
    // call raises it and so makes the derived values stale.
    auto* bytes = mutableData();
    switch (dataType_) {
        case MultiArrayDataType::float16: static_cast<Float16*>(bytes)[elementOffset] = static_cast<Float16>(value); break;
        case MultiArrayDataType::float32: static_cast<float*>(bytes)[elementOffset] = static_cast<float>(value); break;
        case MultiArrayDataType::float64: static_cast<double*>(bytes)[elementOffset] = value; break;
        // The cast drops the fraction, so 2.9 is stored as 2; the value must lie within the range
        // of int32.
        case MultiArrayDataType::int32: static_cast<std::int32_t*>(bytes)[elementOffset] = static_cast<std::int32_t>(value); break;
    }
}

MultiArray MultiArray::clone() const {
    // Zeroing would be wasted, as the copy below overwrites all the elements. The new block has
    // its own identity and an empty cache of derived values.
    MultiArray copy(shape_, dataType_, Contents::uninitialised);
    std::memcpy(copy.mutableData(), data(), byteCount());
    return copy;
}

}  // namespace Platform::ML
