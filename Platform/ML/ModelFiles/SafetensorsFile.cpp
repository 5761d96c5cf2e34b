/*
 * Maps a safetensors file, checks its JSON header and keeps a table from tensor name to a view of
 * that tensor's bytes. The constructor decodes the length field, parses the header behind it and
 * passes each description to HeaderParser, which checks it against the data section; lookups
 * therefore need no range checks of their own. The entries point into the mapping rather than
 * owning their bytes, so they are usable only as long as it exists. A failed check throws
 * ModelLoadError out of the constructor, so no partly checked object results.
 */
#include "Platform/ML/ModelFiles/SafetensorsFile.hpp"

#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "Platform/ML/ModelError.hpp"
#include "Platform/ML/ModelFiles/ShapeText.hpp"

namespace Platform::ML::ModelFiles {

namespace {

using Json = nlohmann::json;

constexpr std::size_t headerLengthSize = 8;
// Real headers are a few hundred kilobytes at most; anything larger is a lying length field.
constexpr std::uint64_t maximumHeaderLength = 100u << 20;

// Bytes per element. An unknown dtype gives nothing instead of throwing, because only the caller
// knows which tensor to name in the error.
std::optional<std::size_t> dtypeSize(std::string_view dtype) {
    static constexpr std::array<std::pair<std::string_view, std::size_t>, 10> sizes{{
        {"BOOL", 1}, {"U8", 1}, {"I8", 1}, {"I16", 2}, {"F16", 2},
        {"BF16", 2}, {"I32", 4}, {"F32", 4}, {"I64", 8}, {"F64", 8},
    }};
    for (const auto& [name, size] : sizes) {
        if (name == dtype) return size;
    }
    return std::nullopt;
}

// Turns one header description into a checked TensorEntry. `data_` must start right behind the
// header, since data_offsets count from there and not from the start of the file.
class HeaderParser {
public:
    HeaderParser(const std::filesystem::path& file, std::span<const std::byte> data) : file_(file), data_(data) {}

    TensorEntry entry(const std::string& name, const Json& description) const {
        if (!description.is_object()) fail("tensor \"" + name + "\" is not described by an object");
        TensorEntry entry;
        entry.dtype = string(description, "dtype", name);
        const auto elementSize = dtypeSize(entry.dtype);
        if (!elementSize) fail("tensor \"" + name + "\" has unknown dtype \"" + entry.dtype + "\"");
        entry.shape = shape(description, name);
        const auto [begin, end] = offsets(description, name);
        // Testing begin > end first keeps `end - begin` below from wrapping around. An end equal
        // to the data size is allowed, as the range is half-open.
        if (begin > end || end > data_.size()) {
            fail("tensor \"" + name + "\" has data offsets [" + std::to_string(begin) + ", " + std::to_string(end) +
                 "] beyond the " + std::to_string(data_.size()) + " bytes of data");
        }
        // The shape must account for the range exactly: [2, 3] of F32 needs 4 * 2 * 3 = 24 bytes,
        // so offsets [64, 88] pass and [64, 96] do not.
        if (byteCount(entry.shape, *elementSize, name) != end - begin) {
            fail("tensor \"" + name + "\" has " + std::to_string(end - begin) + " bytes for shape " +
                 shapeText(entry.shape) + " of " + entry.dtype);
        }
        entry.bytes = data_.subspan(begin, end - begin);
        return entry;
    }

    // Being noreturn, it lets the callers go on to use an iterator or optional straight after the
    // check that guards it.
    [[noreturn]] void fail(const std::string& reason) const { throw ModelLoadError(file_, reason); }

private:
    std::string string(const Json& object, const char* key, const std::string& name) const {
        const auto found = object.find(key);
        if (found == object.end() || !found->is_string()) fail("tensor \"" + name + "\" has no " + key);
        return found->get<std::string>();
    }

    MultiArray::Shape shape(const Json& object, const std::string& name) const {
        const auto found = object.find("shape");
        if (found == object.end() || !found->is_array()) fail("tensor \"" + name + "\" has no shape");
        MultiArray::Shape result;
        for (const auto& dimension : *found) {
            // The JSON parser stores non-negative integers as unsigned, so this refuses -1 and 2.0
            // as well as strings.
            if (!dimension.is_number_unsigned()) fail("tensor \"" + name + "\" has an invalid shape");
            const auto size = dimension.get<std::uint64_t>();
            // A larger value would turn negative in the cast to the signed dimension type.
            if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                fail("tensor \"" + name + "\" has an invalid shape");
            }
            result.push_back(static_cast<std::int64_t>(size));
        }
        return result;
    }

    std::pair<std::uint64_t, std::uint64_t> offsets(const Json& object, const std::string& name) const {
        const auto found = object.find("data_offsets");
        // The order matters: the elements are indexed only once the value is known to be an array
        // of two.
        if (found == object.end() || !found->is_array() || found->size() != 2 || !(*found)[0].is_number_unsigned() ||
            !(*found)[1].is_number_unsigned()) {
            fail("tensor \"" + name + "\" has no valid data_offsets");
        }
        return {(*found)[0].get<std::uint64_t>(), (*found)[1].get<std::uint64_t>()};
    }

    // Starts from the element size, so an empty shape, a scalar, needs the bytes of one element,
    // and a zero dimension brings the count to 0.
    std::uint64_t byteCount(const MultiArray::Shape& shape, std::size_t elementSize, const std::string& name) const {
        std::uint64_t count = elementSize;
        for (const auto dimension : shape) {
            const auto size = static_cast<std::uint64_t>(dimension);
            // Dividing the limit finds the overflow before the multiplication happens; the test
            // for zero keeps the division valid.
            if (size != 0 && count > std::numeric_limits<std::uint64_t>::max() / size) {
                fail("tensor \"" + name + "\" has a shape too large to address");
            }
            count *= size;
        }
        return count;
    }

    std::filesystem::path file_;
    std::span<const std::byte> data_;
};

}  // namespace

SafetensorsFile::SafetensorsFile(const std::filesystem::path& file) : file_(file) {
    const auto bytes = file_.bytes();
    if (bytes.size() < headerLengthSize) throw ModelLoadError(file, "too short for a safetensors header");
    std::uint64_t headerLength = 0;
    for (std::size_t i = 0; i < headerLengthSize; ++i) {
        // The length is little-endian whatever the host's byte order: bytes 10 01 followed by
        // zeros, in hex, give 0x10 + (0x01 << 8) = 272.
        headerLength |= static_cast<std::uint64_t>(std::to_integer<unsigned>(bytes[i])) << (8 * i);
    }
    // The size check above guarantees at least eight bytes, so the subtraction cannot wrap. Adding
    // eight to headerLength is avoided, as an untested length could overflow.
    if (headerLength > maximumHeaderLength || headerLength > bytes.size() - headerLengthSize) {
        throw ModelLoadError(file, "header length " + std::to_string(headerLength) + " exceeds the file's " +
                                       std::to_string(bytes.size()) + " bytes");
    }
    const auto headerBytes = bytes.subspan(headerLengthSize, headerLength);
    const auto* headerText = reinterpret_cast<const char*>(headerBytes.data());
    // The final `false` turns parse exceptions off; bad JSON comes back as a discarded value and
    // is reported with the file's name.
    const auto header = Json::parse(headerText, headerText + headerBytes.size(), nullptr, false);
    if (header.is_discarded() || !header.is_object()) throw ModelLoadError(file, "the header is not a JSON object");

    const HeaderParser parser(file, bytes.subspan(headerLengthSize + headerLength));
    for (const auto& [name, description] : header.items()) {
        // The format reserves this key for free-form text about the file, so it has no dtype,
        // shape or offsets to check.
        if (name == "__metadata__") continue;
        tensors_.emplace(name, parser.entry(name, description));
    }
}

// The names come out sorted, not in file order, because the table is an ordered map.
std::vector<std::string> SafetensorsFile::names() const {
    std::vector<std::string> result;
    for (const auto& [name, entry] : tensors_) result.push_back(name);
    return result;
}

std::optional<std::reference_wrapper<const TensorEntry>> SafetensorsFile::find(std::string_view name) const {
    const auto found = tensors_.find(name);
    if (found == tensors_.end()) return std::nullopt;
    // The reference stays valid after the call: map nodes do not move, and the table is filled
    // only in the constructor.
    return std::cref(found->second);
}

const TensorEntry& SafetensorsFile::tensor(std::string_view name, const MultiArray::Shape& expectedShape) const {
    const auto found = find(name);
    if (!found) throw ModelLoadError(path(), "tensor \"" + std::string(name) + "\" is missing");
    const auto& entry = found->get();
    // Shapes must be identical, not just equal in element count: [1, 384] does not pass for [384].
    // The dtype is left for the caller to check.
    if (entry.shape != expectedShape) {
        throw ModelLoadError(path(), "tensor \"" + std::string(name) + "\" has shape " + shapeText(entry.shape) +
                                         ", expected " + shapeText(expectedShape));
    }
    return entry;
}

}  // namespace Platform::ML::ModelFiles
