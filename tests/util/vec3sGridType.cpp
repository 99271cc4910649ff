/*
 * Instantiates the Vec3S tree and grid; the type arguments must match the extern declarations in
 * gridTypes.h.
 */
#include "tests/util/gridTypes.h"

template class openvdb::tree::Tree<openvdb::Vec3STree::RootNodeType>;
template class openvdb::Grid<openvdb::Vec3STree>;
