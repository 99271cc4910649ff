/*
 * Compiles the bool tree and grid that gridTypes.h declares extern.
 */
#include "tests/util/gridTypes.h"

template class openvdb::tree::Tree<openvdb::BoolTree::RootNodeType>;
template class openvdb::Grid<openvdb::BoolTree>;
