#pragma once

#include <string>
#include <string_view>

namespace Sablon {

// The most threads a computation budget may have: four per processor. More only queue for the
// processors (a thousand made a run ten times slower), and far more cannot be started at all.
int mostThreads();

// Why `given` threads are too many, as every front end says it: "at most 64 (four per processor), not
// 100000".
std::string tooManyThreads(std::string_view given);

}  // namespace Sablon
