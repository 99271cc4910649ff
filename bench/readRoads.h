// The two roads from a file to a dense buffer that the benchmark compares: Read through the
// plug-in's factory, and the same OpenVDB calls made directly. Each road releases everything it
// made before it returns, so that timings include the frees.
#pragma once

#include "bench/fixtures.h"
#include "imaging/kel/fieldTextureData.h"

#include <cstdint>

namespace plat::bench {

// Loads the plug-in on first use, as a host does.
const KelFieldTextureDataFactoryBase& PluginFactory();

// Both return the bytes of the dense buffer they made, 0 when Read gives false; a target of 0
// reads at native size.
uint64_t ReadThroughPlugin(const Fixture& fixture, uint64_t targetBytes);
uint64_t ReadBare(const Fixture& fixture, uint64_t targetBytes);

} // namespace plat::bench
