// A tokenizer folder's two files: tokenizer.json, then a NUL byte, then tokenizer_config.json (JSON
// holds no NUL, so the split is unambiguous). A tokenizer that builds must encode and decode.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Platform/Tokenizers/BpeTokenizer.hpp"
#include "Platform/Tokenizers/TokenizerError.hpp"
#include "Platform/Tokenizers/TokenizerFiles.hpp"

using namespace Platform::Tokenizers;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\0');
    const auto dataText = input.substr(0, split);
    const auto configText = split == std::string_view::npos ? std::string_view("{}") : input.substr(split + 1);
    try {
        const BpeTokenizer tokenizer(parseTokenizerConfig(configText), parseTokenizerData(dataText), false);
        const auto ids = tokenizer.encode(" Hello world, <|endoftext|> 3.14 ünïcödé 日本語");
        tokenizer.decode(ids);
        for (const int id : {-1, 0, 1, 255, 256, 50256, 50257, 51864}) {
            if (const auto token = tokenizer.convertIdToToken(id)) tokenizer.convertTokenToId(*token);
        }
    } catch (const TokenizerError&) {
    }
    return 0;
}
