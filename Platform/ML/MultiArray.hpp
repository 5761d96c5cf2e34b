#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/MultiArrayDataType.hpp"

namespace Platform::ML {

template <typename T>
constexpr bool isMultiArrayElement = std::is_same_v<T, Float16> || std::is_same_v<T, float> ||
                                     std::is_same_v<T, double> || std::is_same_v<T, std::int32_t>;

template <typename T>
constexpr MultiArrayDataType multiArrayDataTypeOf() {
    static_assert(isMultiArrayElement<T>, "not a multi-array element type");
    if constexpr (std::is_same_v<T, Float16>) return MultiArrayDataType::float16;
    else if constexpr (std::is_same_v<T, float>) return MultiArrayDataType::float32;
    else if constexpr (std::is_same_v<T, double>) return MultiArrayDataType::float64;
    else return MultiArrayDataType::int32;
}

// A dense, row-major n-dimensional array of one element type.
//
// Like the platform's multi-array it is a handle: copies share the same storage, so an array handed
// to a model and changed in place afterwards is seen changed by the model. `clone()` copies the data.
// The storage is 64-byte aligned and owned by the handles that share it.
class MultiArray {
public:
    using Shape = std::vector<std::int64_t>;
    enum class Contents { zeroed, uninitialised };

    // An empty float32 array of shape [0].
    MultiArray();
    // Throws std::invalid_argument for a negative dimension or a size that does not fit in memory.
    MultiArray(Shape shape, MultiArrayDataType dataType, Contents contents = Contents::zeroed);

    template <typename T>
    static MultiArray from(Shape shape, std::span<const T> values) {
        MultiArray array(std::move(shape), multiArrayDataTypeOf<T>(), Contents::uninitialised);
        if (static_cast<std::int64_t>(values.size()) != array.count()) {
            throw std::invalid_argument("MultiArray: " + std::to_string(values.size()) +
                                        " values do not fill the shape");
        }
        std::copy(values.begin(), values.end(), array.mutableDataPointer<T>());
        return array;
    }

    const Shape& shape() const { return shape_; }
    // Element strides (not bytes), as the platform reports them.
    const Shape& strides() const { return strides_; }
    MultiArrayDataType dataType() const { return dataType_; }
    std::int64_t count() const { return count_; }
    std::size_t byteCount() const { return static_cast<std::size_t>(count_) * elementSize(dataType_); }

    const void* data() const;
    // Marks the contents as changed (see contentVersion) and gives write access.
    void* mutableData();

    // Typed access; throws std::logic_error when T is not the array's element type.
    template <typename T>
    const T* dataPointer() const {
        requireType(multiArrayDataTypeOf<T>());
        return static_cast<const T*>(data());
    }
    template <typename T>
    T* mutableDataPointer() {
        requireType(multiArrayDataTypeOf<T>());
        return static_cast<T*>(mutableData());
    }
    template <typename T>
    std::span<const T> values() const {
        return {dataPointer<T>(), static_cast<std::size_t>(count_)};
    }
    template <typename T>
    std::span<T> mutableValues() {
        return {mutableDataPointer<T>(), static_cast<std::size_t>(count_)};
    }

    // Element offset of a full index; throws std::out_of_range when it lies outside the shape.
    std::int64_t offset(const Shape& index) const;
    // Element access by index or by element offset, converting to and from double.
    double value(const Shape& index) const { return valueAt(offset(index)); }
    void setValue(const Shape& index, double value) { setValueAt(offset(index), value); }
    double valueAt(std::int64_t elementOffset) const;
    void setValueAt(std::int64_t elementOffset, double value);

    // A new array with its own copy of the data.
    MultiArray clone() const;
    bool sharesStorageWith(const MultiArray& other) const { return storage_ == other.storage_; }

    // Identity of the storage (unique for the life of the process) and a counter that every
    // mutableData() call advances: together they tell a model whether an input it has seen before
    // may have changed since.
    std::uint64_t storageIdentity() const;
    std::uint64_t contentVersion() const;

    // A value computed from the contents (a decoder's cross-attention projections of an encoder
    // output), kept with the storage so that it lives exactly as long as the array and is computed
    // again when the contents change. `key` tells apart the users of one array. Concurrent callers
    // with the same key wait for one computation; nobody else waits for it.
    template <typename Value>
    std::shared_ptr<const Value> derived(std::uint64_t key, const std::function<Value()>& make) const {
        return std::static_pointer_cast<const Value>(
            derivedValue(key, [&]() -> std::shared_ptr<const void> { return std::make_shared<const Value>(make()); }));
    }

private:
    struct Storage;

    std::shared_ptr<const void> derivedValue(std::uint64_t key,
                                             const std::function<std::shared_ptr<const void>()>& make) const;

    void requireType(MultiArrayDataType expected) const;
    void checkOffset(std::int64_t elementOffset) const;

    Shape shape_;
    Shape strides_;
    MultiArrayDataType dataType_;
    std::int64_t count_ = 0;
    std::shared_ptr<Storage> storage_;
};

}  // namespace Platform::ML
