#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Platform::Tokenizers {

// BPE merge rules in rank order, kept in one buffer: a vocabulary has tens of thousands of them.
class MergeList {
public:
    void reserve(std::size_t rules, std::size_t textBytes);
    void add(std::string_view left, std::string_view right);

    std::size_t size() const { return rules_.size(); }
    std::pair<std::string_view, std::string_view> operator[](std::size_t rank) const;

private:
    struct Rule {
        std::uint32_t offset;
        std::uint32_t leftLength;
        std::uint32_t rightLength;
    };
    std::string texts_;
    std::vector<Rule> rules_;
};

}  // namespace Platform::Tokenizers
