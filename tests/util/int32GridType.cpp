/*
 * Instantiates the Int32 tree and grid, matching their extern declarations in gridTypes.h.
 */
#include "tests/util/gridTypes.h"

template class openvdb::tree::Tree<openvdb::Int32Tree::RootNodeType>;
template class openvdb::Grid<openvdb::Int32Tree>;
