/*
 * Checks repository ids and file names component by component, joins file names to a root folder,
 * and percent-encodes text. Both checks split at slashes through one helper, gather the verdict in
 * a flag, and throw only after the last component. pathInside runs the file name check itself, so
 * its callers need not.
 */
#include "Platform/Hub/RepoPaths.hpp"

#include <cctype>

#include "Platform/Hub/HubError.hpp"

namespace Platform::Hub {
namespace {

[[noreturn]] void refuse(std::string_view what, std::string_view name) {
    throw HubError(HubError::Case::unsafeName, "Refusing unsafe " + std::string(what) + " \"" + std::string(name) + "\"");
}

// An empty part counts as dots only too.
bool isDotsOnly(std::string_view part) { return part.find_first_not_of('.') == std::string_view::npos; }

// Empty pieces are visited as well: "a//b" yields "a", "" and "b", and "a/" ends with "". That is
// how the checks notice doubled and trailing slashes.
template <typename Visit>
void forEachComponent(std::string_view name, Visit visit) {
    std::size_t start = 0;
    while (true) {
        const auto slash = name.find('/', start);
        visit(name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return;
        start = slash + 1;
    }
}

}  // namespace

// One or two components pass, so "a/b/c" is refused at a count of three.
void checkRepoId(std::string_view repoId) {
    int components = 0;
    bool valid = !repoId.empty();
    forEachComponent(repoId, [&](std::string_view part) {
        ++components;
        valid = valid && !part.empty() && !isDotsOnly(part);
        for (const char character : part) {
            const auto byte = static_cast<unsigned char>(character);
            valid = valid && (std::isalnum(byte) || character == '.' || character == '_' || character == '-');
        }
    });
    if (!valid || components > 2) refuse("repository name", repoId);
}

// Only "." and ".." are special here, so "..." is an ordinary name. Bytes from 0x80 up pass, which
// admits UTF-8 names.
void checkFileName(std::string_view fileName) {
    bool valid = !fileName.empty() && fileName.front() != '/';
    forEachComponent(fileName, [&](std::string_view part) {
        valid = valid && !part.empty() && part != "." && part != "..";
        for (const char character : part) {
            const auto byte = static_cast<unsigned char>(character);
            valid = valid && byte >= 0x20 && byte != 0x7F && character != '\\';
        }
    });
    if (!valid) refuse("file name", fileName);
}

std::filesystem::path pathInside(const std::filesystem::path& root, std::string_view fileName) {
    checkFileName(fileName);
    const auto normalRoot = root.lexically_normal();
    const auto path = (normalRoot / std::filesystem::path(std::string(fileName))).lexically_normal();
    // The comparison works on the path text alone. An empty result means no relative path exists,
    // and a leading ".." means the path climbs out of the root.
    const auto relative = path.lexically_relative(normalRoot);
    if (relative.empty() || *relative.begin() == "..") refuse("file name", fileName);
    return path;
}

// Works byte by byte: a space, 0x20, becomes "%20", and a two-byte UTF-8 character becomes two
// escapes.
std::string percentEncoded(std::string_view text, bool keepSlashes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (std::isalnum(byte) || character == '-' || character == '.' || character == '_' || character == '~' ||
            (keepSlashes && character == '/')) {
            encoded += character;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0xF];
        }
    }
    return encoded;
}

}  // namespace Platform::Hub
