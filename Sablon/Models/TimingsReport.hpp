#pragma once

#include <string>
#include <vector>

#include "Sablon/Models/TranscriptionSegment.hpp"
#include "Sablon/Models/TranscriptionTimings.hpp"

namespace Sablon {

// The multi-line timing table that TranscriptionResult::logTimings writes; no trailing newline.
std::string timingsReport(const TranscriptionTimings& timings, const std::vector<TranscriptionSegment>& segments);

}  // namespace Sablon
