// Copies of a fixture cut short at ten lengths from its first byte to its last, and what Read
// makes of each: the time and memory that a refused file costs.
#pragma once

#include "bench/fixtures.h"

#include <string>
#include <vector>

namespace plat::bench {

// Writes the ten cuts of `whole` next to it.
std::vector<Fixture> WriteCuts(const Fixture& whole);

// Reads one cut through the plug-in: the text of its warning, or of the exception that left Read.
std::string DescribeCutRead(const Fixture& cut);

} // namespace plat::bench
