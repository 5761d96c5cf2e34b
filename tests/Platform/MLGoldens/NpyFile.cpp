#include "NpyFile.hpp"

#include <cstring>
#include <regex>
#include <stdexcept>

#include <zlib.h>

namespace {

std::vector<unsigned char> inflateFile(const std::filesystem::path& file) {
    gzFile stream = gzopen(file.c_str(), "rb");
    if (stream == nullptr) throw std::runtime_error("Cannot open golden " + file.string());
    std::vector<unsigned char> bytes;
    unsigned char buffer[1 << 16];
    int read = 0;
    while ((read = gzread(stream, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + read);
    const bool failed = read < 0;
    gzclose(stream);
    if (failed) throw std::runtime_error("Cannot decompress golden " + file.string());
    return bytes;
}

}  // namespace

NpyArray NpyArray::readGzip(const std::filesystem::path& file) {
    const auto bytes = inflateFile(file);
    const auto fail = [&](const std::string& reason) { return std::runtime_error("Golden " + file.string() + ": " + reason); };
    if (bytes.size() < 10 || std::memcmp(bytes.data(), "\x93NUMPY\x01\x00", 8) != 0) throw fail("not a version 1 .npy file");
    const std::size_t headerLength = bytes[8] | (bytes[9] << 8);
    if (bytes.size() < 10 + headerLength) throw fail("truncated header");
    const std::string header(bytes.begin() + 10, bytes.begin() + 10 + static_cast<std::ptrdiff_t>(headerLength));

    std::smatch match;
    if (!std::regex_search(header, match, std::regex(R"('descr':\s*'([^']+)')"))) throw fail("no descr");
    NpyArray array;
    array.descr = match[1];
    if (header.find("'fortran_order': False") == std::string::npos) throw fail("not in C order");
    if (!std::regex_search(header, match, std::regex(R"('shape':\s*\(([^)]*)\))"))) throw fail("no shape");
    const std::string dimensions = match[1];
    const std::regex number(R"(\d+)");
    for (auto it = std::sregex_iterator(dimensions.begin(), dimensions.end(), number); it != std::sregex_iterator(); ++it) {
        array.shape.push_back(std::stoll(it->str()));
    }
    array.bytes.assign(bytes.begin() + 10 + static_cast<std::ptrdiff_t>(headerLength), bytes.end());
    const std::size_t elementSize = array.descr == "<f2" ? 2 : array.descr == "<i4" ? 4 : 0;
    if (elementSize == 0) throw fail("unexpected element type " + array.descr);
    if (array.bytes.size() != static_cast<std::size_t>(array.count()) * elementSize) throw fail("data does not fill the shape");
    return array;
}

std::int64_t NpyArray::count() const {
    std::int64_t count = 1;
    for (const auto dimension : shape) count *= dimension;
    return count;
}

std::vector<float> NpyArray::halvesAsFloats() const {
    if (descr != "<f2") throw std::runtime_error("golden holds " + descr + ", not float16");
    std::vector<Platform::ML::Float16> halves(static_cast<std::size_t>(count()));
    std::memcpy(halves.data(), bytes.data(), bytes.size());
    return std::vector<float>(halves.begin(), halves.end());
}

std::vector<std::int32_t> NpyArray::int32s() const {
    if (descr != "<i4") throw std::runtime_error("golden holds " + descr + ", not int32");
    std::vector<std::int32_t> values(static_cast<std::size_t>(count()));
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
}
