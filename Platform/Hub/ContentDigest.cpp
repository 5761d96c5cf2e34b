/*
 * Computes the hash by which the hub names a file, through OpenSSL's EVP interface. The
 * constructor starts the algorithm, add and addFile feed it bytes in file order, and finish turns
 * the result into the text that can be compared with an etag.
 */
#include "Platform/Hub/ContentDigest.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "Platform/Hub/HubError.hpp"

namespace Platform::Hub {

// Defined here so that the header needs no OpenSSL types. The destructor is defaulted in this file
// for the same reason: unique_ptr must see the whole struct to delete it.
struct ContentDigest::Context {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> evp{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

// Upper-case digits are refused: finish writes lower case and the comparison with the etag is by
// exact text.
std::optional<DigestKind> digestKindOf(std::string_view etag) {
    const bool hex = !etag.empty() && std::all_of(etag.begin(), etag.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
    if (hex && etag.size() == 64) return DigestKind::sha256;
    if (hex && etag.size() == 40) return DigestKind::gitBlobSha1;
    return std::nullopt;
}

ContentDigest::ContentDigest(DigestKind kind, std::int64_t size) : context_(std::make_unique<Context>()) {
    const EVP_MD* algorithm = kind == DigestKind::sha256 ? EVP_sha256() : EVP_sha1();
    if (!context_->evp || EVP_DigestInit_ex(context_->evp.get(), algorithm, nullptr) != 1) {
        throw HubError(HubError::Case::fileSystem, "Cannot start a content digest");
    }
    if (kind == DigestKind::gitBlobSha1) {
        const auto header = "blob " + std::to_string(size);
        // For 12 bytes of content this hashes 8 bytes first: the seven characters "blob 12" and
        // the zero.
        add(std::string_view(header.c_str(), header.size() + 1));  // with its terminating zero
    }
}

ContentDigest::~ContentDigest() = default;

void ContentDigest::add(std::string_view bytes) { EVP_DigestUpdate(context_->evp.get(), bytes.data(), bytes.size()); }

// Reads blocks of at most 1 MiB, so memory use does not depend on the file's size. A file shorter
// than `length` ends the loop with bytes still owed, which is the error thrown below.
void ContentDigest::addFile(const std::filesystem::path& file, std::int64_t length) {
    std::ifstream input(file, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (length > 0 && input) {
        const auto wanted = static_cast<std::streamsize>(std::min<std::int64_t>(length, std::ssize(buffer)));
        input.read(buffer.data(), wanted);
        add(std::string_view(buffer.data(), static_cast<std::size_t>(input.gcount())));
        length -= input.gcount();
    }
    if (length > 0) throw HubError(HubError::Case::fileSystem, "Cannot read " + file.string());
}

// Each byte gives two digits, high half first: 0xA7 becomes "a7". SHA-256's 32 bytes thus make 64
// characters and SHA-1's 20 make 40, the lengths digestKindOf looks for.
std::string ContentDigest::finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->evp.get(), digest, &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int index = 0; index < length; ++index) {
        text += hex[digest[index] >> 4];
        text += hex[digest[index] & 0xF];
    }
    return text;
}

}  // namespace Platform::Hub
