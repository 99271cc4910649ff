/*
 * Instantiates the Vec3I tree and grid once for the units that link it.
 */
#include "tests/util/gridTypes.h"

template class openvdb::tree::Tree<openvdb::Vec3ITree::RootNodeType>;
template class openvdb::Grid<openvdb::Vec3ITree>;
