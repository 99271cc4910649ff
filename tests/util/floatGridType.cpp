/*
 * Instantiates the float tree and grid, which units including gridTypes.h then link against.
 */
#include "tests/util/gridTypes.h"

template class openvdb::tree::Tree<openvdb::FloatTree::RootNodeType>;
template class openvdb::Grid<openvdb::FloatTree>;
