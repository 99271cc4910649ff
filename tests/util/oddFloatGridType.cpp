/*
 * Instantiates the 4, 3, 3 float tree and its grid; each root child spans 2^(4+3+3) = 1024 voxels
 * per axis.
 */
#include "tests/util/gridTypes.h"

template class openvdb::tree::Tree<plat::test::OddFloatTree::RootNodeType>;
template class openvdb::Grid<plat::test::OddFloatTree>;
