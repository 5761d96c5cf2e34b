/*
 * Looks tensors up by name and expected shape and returns them as floats, halves or an int8
 * matrix, converting where the stored dtype differs. floats() returns a vector of its own, while
 * halves() returns a view, either into the mapping or into a copy kept in converted_. release()
 * takes such a view back and tells the two cases apart by address.
 */
#include "Platform/ML/ModelFiles/WeightStore.hpp"

#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "Platform/ML/ModelError.hpp"
#include "Platform/ML/Primitives/HalfConversion.hpp"

namespace Platform::ML::ModelFiles {

namespace {

std::vector<Float16> copyHalves(std::span<const std::byte> bytes) {
    std::vector<Float16> values(bytes.size() / sizeof(Float16));
    // Copying bytes works at any address, whereas reading elements directly would need an aligned
    // source.
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
}

std::vector<float> copyFloats(std::span<const std::byte> bytes) {
    std::vector<float> values(bytes.size() / sizeof(float));
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
}

bool isHalfAligned(std::span<const std::byte> bytes) {
    return reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(Float16) == 0;
}

}  // namespace

WeightStore::WeightStore(const std::filesystem::path& file) : file_(file) {}

std::optional<Primitives::Int8Matrix> WeightStore::int8(std::string_view name, const MultiArray::Shape& shape) {
    const auto& tensor = file_.tensor(name, shape);
    // Another dtype is an ordinary answer, not an error, so the caller can go on to ask for halves
    // or floats.
    if (tensor.dtype != "I8") return std::nullopt;
    const std::span values(reinterpret_cast<const std::int8_t*>(tensor.bytes.data()), tensor.bytes.size());
    // For a matrix of shape [384, 1500] the scales must have shape [384], stored as F16 or F32.
    // `shape` must not be empty.
    auto matrix = Primitives::Int8Matrix::fromRounded(values, floats(scaleName(name), {shape.front()}), shape.back());
    release(tensor.bytes);
    return matrix;
}

const TensorEntry& WeightStore::entry(std::string_view name, const MultiArray::Shape& shape) const {
    const auto& tensor = file_.tensor(name, shape);
    if (tensor.dtype != "F16" && tensor.dtype != "F32") {
        throw ModelLoadError(path(), "tensor \"" + std::string(name) + "\" is " + tensor.dtype + ", not F16 or F32");
    }
    return tensor;
}

std::vector<float> WeightStore::floats(std::string_view name, const MultiArray::Shape& shape) const {
    const auto& tensor = entry(name, shape);
    if (tensor.dtype == "F32") return copyFloats(tensor.bytes);
    const auto count = static_cast<std::int64_t>(tensor.bytes.size() / sizeof(Float16));
    std::vector<float> values(static_cast<std::size_t>(count));
    if (isHalfAligned(tensor.bytes)) {
        Primitives::widen(reinterpret_cast<const Float16*>(tensor.bytes.data()), values.data(), count);
    } else {
        // The temporary copy lives until the end of this statement, so its pointer holds during
        // the conversion.
        Primitives::widen(copyHalves(tensor.bytes).data(), values.data(), count);
    }
    return values;
}

std::span<const Float16> WeightStore::halves(std::string_view name, const MultiArray::Shape& shape) {
    const auto& tensor = entry(name, shape);
    if (tensor.dtype == "F16") {
        if (isHalfAligned(tensor.bytes)) {
            return {reinterpret_cast<const Float16*>(tensor.bytes.data()), tensor.bytes.size() / sizeof(Float16)};
        }
        // Appending to a deque leaves its existing elements in place, so views handed out earlier
        // stay valid.
        return converted_.emplace_back(copyHalves(tensor.bytes));
    }
    const auto values = copyFloats(tensor.bytes);
    auto& narrowed = converted_.emplace_back(values.size());
    Primitives::narrow(values.data(), narrowed.data(), static_cast<std::int64_t>(values.size()));
    return narrowed;
}

}  // namespace Platform::ML::ModelFiles

namespace Platform::ML::ModelFiles {

void WeightStore::release(std::span<const std::byte> values) {
    for (auto& copy : converted_) {
        // Only the start address is compared, so a converted copy must be released through a span
        // that begins where halves() began it.
        if (reinterpret_cast<const std::byte*>(copy.data()) == values.data()) {
            copy = std::vector<Float16>();  // assigning {} would keep the capacity
            return;
        }
    }
    // Whole pages inside the tensor only: its neighbours may still be in use.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The start rounds up and the end rounds down. With 4096-byte pages, a tensor at 5000 to 13000
    // gives up 8192 to 12288, one page.
    const auto begin = (reinterpret_cast<std::uintptr_t>(values.data()) + page - 1) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(values.data() + values.size()) / page * page;
    // A tensor that covers no whole page can leave end below begin, where the length would wrap:
    // 5000 to 6000 gives begin 8192 and end 4096.
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace Platform::ML::ModelFiles
