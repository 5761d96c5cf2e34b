/*
 * Gathers copies of tensors in memory and lays them out as a file only when write() is called. The
 * public add() overloads pick the dtype label and pass a byte view to the private one, which
 * checks the shape. write() goes through the tensors twice, because the header with their offsets
 * precedes the data: once to fix the offsets and once to write the bytes at them.
 */
#include "Platform/ML/ModelFiles/SafetensorsWriter.hpp"

#include <array>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Platform::ML::ModelFiles {

namespace {

constexpr std::size_t dataAlignment = 64;
constexpr std::size_t headerLengthSize = 8;

// Rounds up to the next multiple of the alignment: 0 stays 0, 1 and 64 give 64, and 65 gives 128.
std::size_t alignedUp(std::size_t value) { return (value + dataAlignment - 1) / dataAlignment * dataAlignment; }

}  // namespace

void SafetensorsWriter::add(std::string name, std::span<const Float16> values, MultiArray::Shape shape) {
    add(std::move(name), "F16", std::as_bytes(values), values.size(), std::move(shape));
}

void SafetensorsWriter::add(std::string name, std::span<const float> values, MultiArray::Shape shape) {
    add(std::move(name), "F32", std::as_bytes(values), values.size(), std::move(shape));
}

void SafetensorsWriter::add(std::string name, std::span<const std::int8_t> values, MultiArray::Shape shape) {
    add(std::move(name), "I8", std::as_bytes(values), values.size(), std::move(shape));
}

void SafetensorsWriter::add(std::string name, std::string dtype, std::span<const std::byte> bytes,
                            std::size_t elementCount, MultiArray::Shape shape) {
    std::int64_t expected = 1;
    for (const auto dimension : shape) expected *= dimension;
    // An empty shape has the product 1 and so takes exactly one value.
    if (expected != static_cast<std::int64_t>(elementCount)) {
        throw std::invalid_argument("tensor \"" + name + "\": " + std::to_string(elementCount) +
                                    " values do not fill its shape");
    }
    // The bytes are copied, so the caller's buffer need not outlive this call.
    tensors_.push_back({std::move(name), std::move(dtype), std::move(shape), {bytes.begin(), bytes.end()}});
}

void SafetensorsWriter::write(const std::filesystem::path& file) const {
    // The ordered variant keeps the header's entries in the order of the data instead of sorting
    // them by name.
    nlohmann::ordered_json header = nlohmann::ordered_json::object();
    std::vector<std::size_t> begins;
    std::size_t offset = 0;
    for (const auto& tensor : tensors_) {
        // Offsets are relative to the data section. After a first tensor of 10 bytes at [0, 10],
        // the second begins at 64.
        offset = alignedUp(offset);
        begins.push_back(offset);
        header[tensor.name] = {{"dtype", tensor.dtype},
                               {"shape", tensor.shape},
                               {"data_offsets", {offset, offset + tensor.bytes.size()}}};
        offset += tensor.bytes.size();
    }
    // The length field counts towards the alignment too: a header of 100 bytes gets 20 spaces, as
    // 8 + 100 + 20 = 128. JSON allows trailing spaces.
    auto headerText = header.dump();
    // Pad the header with spaces so that the data section starts aligned.
    headerText.append(alignedUp(headerLengthSize + headerText.size()) - headerLengthSize - headerText.size(), ' ');

    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    std::array<char, headerLengthSize> length{};
    // Little-endian on any host. The length includes the padding, since readers look for the data
    // right behind the header.
    for (std::size_t i = 0; i < headerLengthSize; ++i) length[i] = static_cast<char>((headerText.size() >> (8 * i)) & 0xff);
    stream.write(length.data(), length.size());
    stream.write(headerText.data(), static_cast<std::streamsize>(headerText.size()));
    std::size_t written = 0;
    // A gap between tensors is shorter than one alignment step, so this block of zeros covers each
    // of them.
    const std::vector<char> padding(dataAlignment, 0);
    for (std::size_t i = 0; i < tensors_.size(); ++i) {
        stream.write(padding.data(), static_cast<std::streamsize>(begins[i] - written));
        stream.write(reinterpret_cast<const char*>(tensors_[i].bytes.data()),
                     static_cast<std::streamsize>(tensors_[i].bytes.size()));
        written = begins[i] + tensors_[i].bytes.size();
    }
    stream.close();
    // Stream errors persist, so this one check after closing covers opening, writing and the final
    // flush.
    if (!stream) throw std::runtime_error("Cannot write " + file.string());
}

}  // namespace Platform::ML::ModelFiles
