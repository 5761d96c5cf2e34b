/*
 * Turns a gzip-compressed NumPy array file into an NpyArray and hands its elements out as floats
 * or 32-bit integers. Reading inflates the whole file into memory, takes element type and shape
 * from the text header and keeps the rest as raw bytes. It accepts those bytes only if they fill
 * the shape exactly; the converting methods rely on this when they copy bytes.size() bytes into a
 * vector sized by count().
 */
#include "NpyFile.hpp"

#include <cstring>
#include <sstream>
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
    // gzread ends the loop with 0 at the end of the data or a negative value on error, so the sign
    // is kept until the stream has been closed.
    const bool failed = read < 0;
    gzclose(stream);
    if (failed) throw std::runtime_error("Cannot decompress golden " + file.string());
    return bytes;
}

// The text between `open` and `close` after `key` in the header's Python dictionary.
std::string field(const std::string& header, const std::string& key, char open, char close) {
    const auto at = header.find(key);
    if (at == std::string::npos) return {};
    // The search starts after the key, whose own quotes would otherwise match `open`: "'descr':
    // '<f2'" gives <f2.
    const auto begin = header.find(open, at + key.size());
    const auto end = header.find(close, begin + 1);
    if (begin == std::string::npos || end == std::string::npos) return {};
    return header.substr(begin + 1, end - begin - 1);
}

}  // namespace

NpyArray NpyArray::readGzip(const std::filesystem::path& file) {
    const auto bytes = inflateFile(file);
    const auto fail = [&](const std::string& reason) { return std::runtime_error("Golden " + file.string() + ": " + reason); };
    if (bytes.size() < 10 || std::memcmp(bytes.data(), "\x93NUMPY\x01\x00", 8) != 0) throw fail("not a version 1 .npy file");
    // The length is little-endian: bytes 0x76 0x00 give 118, so the data starts at offset 128.
    const std::size_t headerLength = bytes[8] | (bytes[9] << 8);
    if (bytes.size() < 10 + headerLength) throw fail("truncated header");
    const std::string header(bytes.begin() + 10, bytes.begin() + 10 + static_cast<std::ptrdiff_t>(headerLength));

    NpyArray array;
    array.descr = field(header, "'descr'", '\'', '\'');
    if (array.descr.empty()) throw fail("no descr");
    if (header.find("'fortran_order': False") == std::string::npos) throw fail("not in C order");
    std::istringstream dimensions(field(header, "'shape'", '(', ')'));
    // "2, 64" splits into "2" and " 64", and stoll skips the space. An empty shape "()" adds no
    // dimension.
    for (std::string dimension; std::getline(dimensions, dimension, ',');) {
        if (dimension.find_first_not_of(' ') != std::string::npos) array.shape.push_back(std::stoll(dimension));
    }
    array.bytes.assign(bytes.begin() + 10 + static_cast<std::ptrdiff_t>(headerLength), bytes.end());
    const std::size_t elementSize = array.descr == "<f2" ? 2 : array.descr == "<i4" ? 4 : 0;
    if (elementSize == 0) throw fail("unexpected element type " + array.descr);
    if (array.bytes.size() != static_cast<std::size_t>(array.count()) * elementSize) throw fail("data does not fill the shape");
    return array;
}

std::int64_t NpyArray::count() const {
    // Starting at 1 makes an array without dimensions count as one element.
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
