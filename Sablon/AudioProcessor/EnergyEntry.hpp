#pragma once

namespace Sablon {

// Loudness of a run of samples: root mean square, largest and smallest magnitude.
struct SampleEnergy {
    float avg = 0;
    float max = 0;
    float min = 0;

    friend bool operator==(const SampleEnergy&, const SampleEnergy&) = default;
};

// One captured buffer's energy; `rel` places its loudness between the recent quietest level (0)
// and full scale (1).
struct EnergyEntry {
    float rel = 0;
    float avg = 0;
    float max = 0;
    float min = 0;

    friend bool operator==(const EnergyEntry&, const EnergyEntry&) = default;
};

}  // namespace Sablon
