// Writing fixture files with OpenVDB itself.
#pragma once

#include "tests/util/gridTypes.h"

#include <filesystem>

namespace plat::test {

void WriteVdb(const std::filesystem::path& path, const openvdb::GridPtrVec& grids,
              const openvdb::MetaMap& fileMetadata = openvdb::MetaMap());

// A grid named `name` whose voxels in `values` are set (and active), on the given background.
template <class GridType>
typename GridType::Ptr MakeGrid(
    const std::string& name,
    const std::vector<std::pair<openvdb::Coord, typename GridType::ValueType>>& values,
    const typename GridType::ValueType& background = openvdb::zeroVal<typename GridType::ValueType>())
{
    typename GridType::Ptr grid = GridType::create(background);
    grid->setName(name);
    typename GridType::Accessor accessor = grid->getAccessor();
    for (const auto& [ijk, value] : values) {
        accessor.setValue(ijk, value);
    }
    return grid;
}

} // namespace plat::test
