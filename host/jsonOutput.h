// What kelvdb-read prints: one JSON object with the state of a texture data object after Read.
#pragma once

#include "imaging/kel/fieldTextureData.h"

#include <ostream>

namespace plat {

// Doubles are written so that they read back to the same value.
void WriteTextureJson(std::ostream& out, bool read, const KelFieldTextureData& data);

} // namespace plat
