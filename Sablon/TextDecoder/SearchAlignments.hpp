#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Platform/ML/Float16.hpp"
#include "Platform/ML/MultiArray.hpp"

namespace Sablon {

// The alignment weights of a search's steps by batch row, kept until the chosen sequence is known, in
// one buffer for the window: a small array per row and step, each outliving the step's large
// temporaries, pinned the memory freed between them (a full window of five beams peaked 60 MB higher).
class SearchAlignments {
public:
    SearchAlignments(std::int64_t steps, std::int64_t rows);

    // Keeps the [1, W] weights of a row at a step (both counted from 0, within the constructor's bounds).
    // Throws std::out_of_range for weights of another width than the first ones.
    void record(std::int64_t step, std::int64_t row, const Platform::ML::MultiArray& weights);

    // What record kept for the row at the step; absent when it kept nothing there.
    std::optional<std::span<const Platform::ML::Float16>> at(std::int64_t step, std::int64_t row) const;

private:
    std::size_t slot(std::int64_t step, std::int64_t row) const;

    std::int64_t steps_;
    std::int64_t rows_;
    std::int64_t width_ = 0;
    std::vector<Platform::ML::Float16> weights_;
    std::vector<bool> recorded_;
};

}  // namespace Sablon
