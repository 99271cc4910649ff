/*
 * Instantiates the 3, 3, 3 float tree and its grid; root children span 2^9 = 512 voxels per axis.
 */
#include "tests/util/gridTypes.h"

template class openvdb::tree::Tree<plat::test::UnknownFloatTree::RootNodeType>;
template class openvdb::Grid<plat::test::UnknownFloatTree>;
