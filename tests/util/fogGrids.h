// Fixture grids for the plug-in's main road, made with OpenVDB's own API: constant fog boxes,
// grids with values that differ voxel by voxel, and the grid types that the plug-in does not take.
#pragma once

#include "tests/util/gridTypes.h"

#include <filesystem>
#include <string>

namespace plat::test {

// Registers OddFloatGrid with OpenVDB, so that a file holding it can be read.
void RegisterOddFloatGrid();

// Registers UnknownFloatGrid, writes one grid of it named `gridName` and unregisters it again, so
// that opening the file then raises OpenVDB's LookupError.
void WriteUnknownTypeVdb(const std::filesystem::path& path, const std::string& gridName);

// A grid named `name` whose voxels of `box` are all active with `value` (a filled box becomes
// tiles where it can, so large boxes stay cheap).
template <class GridType>
typename GridType::Ptr MakeFogBox(
    const std::string& name, const openvdb::CoordBBox& box, const typename GridType::ValueType& value,
    const typename GridType::ValueType& background = openvdb::zeroVal<typename GridType::ValueType>())
{
    typename GridType::Ptr grid = GridType::create(background);
    grid->setName(name);
    grid->tree().fill(box, value, /*active=*/true);
    return grid;
}

// A value that differs from voxel to voxel, with fractions that no float holds exactly (so the
// float and double forms of one value differ in their bits). `salt` shifts the whole pattern.
template <class ValueType> ValueType VoxelPattern(const openvdb::Coord& ijk, double salt = 0.0);

template <> inline double VoxelPattern<double>(const openvdb::Coord& ijk, double salt)
{
    return salt + ijk.x() + ijk.y() / 3.0 + ijk.z() / 7.0 + 0.1;
}
template <> inline float VoxelPattern<float>(const openvdb::Coord& ijk, double salt)
{
    return float(VoxelPattern<double>(ijk, salt));
}
template <> inline openvdb::Vec3d VoxelPattern<openvdb::Vec3d>(const openvdb::Coord& ijk, double salt)
{
    const double v = VoxelPattern<double>(ijk, salt);
    return openvdb::Vec3d(v, -v / 11.0, v + 1000.0 / 3.0);
}
template <> inline openvdb::Vec3s VoxelPattern<openvdb::Vec3s>(const openvdb::Coord& ijk, double salt)
{
    const openvdb::Vec3d v = VoxelPattern<openvdb::Vec3d>(ijk, salt);
    return openvdb::Vec3s(float(v.x()), float(v.y()), float(v.z()));
}

} // namespace plat::test
