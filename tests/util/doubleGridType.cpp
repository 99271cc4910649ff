/*
 * Instantiates the double tree and grid; a second explicit definition elsewhere would break the
 * one-definition rule.
 */
#include "tests/util/gridTypes.h"

template class openvdb::tree::Tree<openvdb::DoubleTree::RootNodeType>;
template class openvdb::Grid<openvdb::DoubleTree>;
