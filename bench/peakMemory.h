// Peak memory of one read, measured in a fresh process so that no earlier read's heap or page
// cache mappings count towards it.
#pragma once

#include "bench/fixtures.h"

#include <cstdint>
#include <string>

namespace plat::bench {

enum class Road { Plugin, Bare };

struct PeakMemory {
    uint64_t baselineBytes; // resident before the read, with OpenVDB and the plug-in loaded
    uint64_t peakBytes;     // the process's high-water mark after it
};

// Runs this program again with the arguments that RunPeakChild takes.
PeakMemory MeasurePeakInChild(Road road, const Fixture& fixture, uint64_t targetBytes);

// The child's side: true when argv asks for a measurement, which it then makes and prints.
bool RunPeakChild(int argc, char** argv);

} // namespace plat::bench
