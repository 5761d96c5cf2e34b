// The JSON form of decoding options. What decodes must encode again and decode to the same options.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Sablon/Models/Coding/JSONCoding.hpp"
#include "Sablon/Models/Coding/JSONDecodingError.hpp"
#include "Sablon/Models/DecodingOptions.hpp"

using namespace Sablon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DecodingOptions options;
    try {
        options = Coding::decodeText<DecodingOptions>(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Sablon::JSONDecodingError&) {
        return 0;
    }
    const auto text = Coding::encode(options).dump();
    // NaN never equals itself, so compare the encoded forms.
    if (Coding::encode(Coding::decodeText<DecodingOptions>(text)).dump() != text) std::abort();
    return 0;
}
