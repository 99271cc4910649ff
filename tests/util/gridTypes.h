// The grid types that tests and benchmarks make, fill and read. Each grid class and its tree is
// compiled once, in its own unit of this folder (the *GridType.cpp files), instead of again in
// every unit that uses it: under the sanitizers one such pair costs a unit two minutes and a
// gigabyte. Include this header before anything that uses these types.
#pragma once

#include <openvdb/openvdb.h>

namespace plat::test {

// A float grid on a tree with other node sizes than the standard 5, 4, 3: its type name is
// "Tree_float_4_3_3", which the plug-in must refuse as unsupported.
using OddFloatTree = openvdb::tree::Tree4<float, 4, 3, 3>::Type;
using OddFloatGrid = openvdb::Grid<OddFloatTree>;

// A grid type that readers do not know: "Tree_float_3_3_3".
using UnknownFloatTree = openvdb::tree::Tree4<float, 3, 3, 3>::Type;
using UnknownFloatGrid = openvdb::Grid<UnknownFloatTree>;

} // namespace plat::test

extern template class openvdb::tree::Tree<openvdb::FloatTree::RootNodeType>;
extern template class openvdb::Grid<openvdb::FloatTree>;
extern template class openvdb::tree::Tree<openvdb::DoubleTree::RootNodeType>;
extern template class openvdb::Grid<openvdb::DoubleTree>;
extern template class openvdb::tree::Tree<openvdb::Vec3STree::RootNodeType>;
extern template class openvdb::Grid<openvdb::Vec3STree>;
extern template class openvdb::tree::Tree<openvdb::Vec3DTree::RootNodeType>;
extern template class openvdb::Grid<openvdb::Vec3DTree>;
extern template class openvdb::tree::Tree<openvdb::Int32Tree::RootNodeType>;
extern template class openvdb::Grid<openvdb::Int32Tree>;
extern template class openvdb::tree::Tree<openvdb::BoolTree::RootNodeType>;
extern template class openvdb::Grid<openvdb::BoolTree>;
extern template class openvdb::tree::Tree<openvdb::Vec3ITree::RootNodeType>;
extern template class openvdb::Grid<openvdb::Vec3ITree>;
extern template class openvdb::tree::Tree<plat::test::OddFloatTree::RootNodeType>;
extern template class openvdb::Grid<plat::test::OddFloatTree>;
extern template class openvdb::tree::Tree<plat::test::UnknownFloatTree::RootNodeType>;
extern template class openvdb::Grid<plat::test::UnknownFloatTree>;
