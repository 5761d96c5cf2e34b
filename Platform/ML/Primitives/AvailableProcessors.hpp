#pragma once

namespace Platform::ML::Primitives {

// The processors this process may run on (its CPU affinity), at least 1: the default thread budget.
int availableProcessors();

}  // namespace Platform::ML::Primitives
