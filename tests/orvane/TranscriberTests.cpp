#include <gtest/gtest.h>

#include "orvane/Transcriber.hpp"

TEST(Transcriber, Cleaning) {
    const std::pair<std::string, std::string> cases[] = {
        {" [BLANK_AUDIO] ", ""},
        {"Hello (laughs) world", "Hello world"},
        {"<|en|>Hi  there\n", "Hi there"},
        {"a [b", "a [b"},
        {"a (b", "a (b"},
        {"[a [b] c]", "c]"},
        {"x<|notimestamps|>y", "x y"},
        {"\u00A0caf\u00E9\u2003au\tlait\u3000", "caf\u00E9 au lait"},
        {"", ""},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(orvane::Transcriber::clean(input), expected) << input;
}
