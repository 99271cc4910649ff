// The grids of the sample file that kelvdb-make-sample writes.
#pragma once

#include <openvdb/openvdb.h>

namespace plat {

// A soft sphere of density (a float fog volume) and a swirling velocity field around it
// (3-vectors of floats), both placed in the world by a scaled, rotated and shifted transform.
openvdb::GridPtrVec MakeSampleGrids();

} // namespace plat
