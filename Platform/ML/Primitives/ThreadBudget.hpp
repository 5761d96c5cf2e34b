#pragma once

#include <optional>

namespace Platform::ML::Primitives {

// The threads this process gives to computation: how many transcriptions run at once, the BLAS's
// threads and the worker pool's all come from this one number. It is fixed once per process, before
// the first multiplication, because the BLAS setting is process-wide and must not change while
// another thread multiplies.
class ThreadBudget {
public:
    // The processors this process may run on (its CPU affinity), at least 1.
    static int availableProcessors();

    // Fixes the budget at `threads` (at least 1), or at availableProcessors() when absent, unless it is
    // fixed already. Returns the budget in force, which differs from a requested one only when an
    // earlier caller fixed it first.
    static int fix(std::optional<int> threads = std::nullopt);

    // The budget, fixed at its default by the first use when nobody fixed it before.
    static int threads() { return fix(); }
};

}  // namespace Platform::ML::Primitives
