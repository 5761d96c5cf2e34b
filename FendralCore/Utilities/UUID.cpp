/*
 * Creates random identifiers, writes them as text and hashes them for unordered containers. Every
 * identifier comes from one process-wide generator, seeded on first use.
 */
#include "FendralCore/Utilities/UUID.hpp"

#include <cstring>
#include <mutex>
#include <random>

namespace FendralCore {

UUID UUID::random() {
    static std::mutex generatorMutex;
    static std::mt19937_64 generator{std::random_device{}()};
    std::array<std::uint8_t, 16> bytes{};
    {
        // Each draw changes the generator's state, so concurrent callers must take turns.
        std::lock_guard guard(generatorMutex);
        const std::uint64_t high = generator();
        const std::uint64_t low = generator();
        std::memcpy(bytes.data(), &high, sizeof high);
        std::memcpy(bytes.data() + sizeof high, &low, sizeof low);
    }
    // Only the upper four bits are replaced: 0xAB becomes 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t index = 0; index < bytes_.size(); ++index) {
        // Hyphens go before these bytes: 32 digits and 4 hyphens fill the 36 reserved characters.
        if (index == 4 || index == 6 || index == 8 || index == 10) text.push_back('-');
        text.push_back(digits[bytes_[index] >> 4]);
        text.push_back(digits[bytes_[index] & 0x0F]);
    }
    return text;
}

}  // namespace FendralCore

std::size_t std::hash<FendralCore::UUID>::operator()(const FendralCore::UUID& uuid) const noexcept {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, uuid.bytes().data(), sizeof high);
    std::memcpy(&low, uuid.bytes().data() + sizeof high, sizeof low);
    // Multiplying one half first keeps equal halves from cancelling to 0 in the XOR.
    return static_cast<std::size_t>(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
