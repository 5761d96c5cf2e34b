/*
 * Exercises a table that maps texts to ids and back, from empty through many growths. A lookup
 * that finds nothing gives nullopt, while inserting an id out of range throws.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Tokenizers/TokenTable.hpp"
#include "Platform/Tokenizers/TokenizerError.hpp"

using namespace Platform::Tokenizers;

namespace {

std::string tokenName(std::string prefix, int id) {
    prefix += std::to_string(id);
    return prefix;
}

TEST(TokenTable, KeepsEveryEntryAcrossGrowth) {
    TokenTable table;  // starts empty and grows many times
    for (int id = 0; id < 5000; ++id) EXPECT_TRUE(table.insert(tokenName("token", id), id));
    for (int id = 0; id < 5000; ++id) {
        EXPECT_EQ(table.id(tokenName("token", id)), id);
        EXPECT_EQ(table.text(id), tokenName("token", id));
    }
    EXPECT_EQ(table.id("token5000"), std::nullopt);
    EXPECT_EQ(table.text(5000), std::nullopt);
    EXPECT_EQ(table.text(-3), std::nullopt);
}

TEST(TokenTable, FirstEntryWinsForRepeatedTextsAndIds) {
    TokenTable table(4);
    EXPECT_TRUE(table.insert("a", 1));
    EXPECT_FALSE(table.insert("a", 2));
    // A new text is accepted even though its id is taken; text(1) must still give "a" afterwards.
    EXPECT_TRUE(table.insert("b", 1));
    // Filling far past the initial size of 4 shows that growth keeps the first entries winning.
    for (int id = 10; id < 100; ++id) table.insert(tokenName("x", id), id);
    EXPECT_EQ(table.id("a"), 1);
    EXPECT_EQ(table.text(1), "a");
    EXPECT_EQ(table.text(2), std::nullopt);
    EXPECT_EQ(table.id(""), std::nullopt);
}

TEST(TokenTable, RefusesIdsOutsideItsRange) {
    TokenTable table;
    EXPECT_THROW(table.insert("negative", -1), TokenizerError);
    // The bound is exclusive: maximumId itself is already refused.
    EXPECT_THROW(table.insert("huge", TokenTable::maximumId), TokenizerError);
}

}  // namespace
