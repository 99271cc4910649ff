/*
 * Adds unusual grid types to OpenVDB's global registry, one left registered and one present only
 * while its file is written.
 */
#include "tests/util/fogGrids.h"

#include "tests/util/vdbFiles.h"

namespace plat::test {

void RegisterOddFloatGrid()
{
    openvdb::initialize();
    // OpenVDB throws when a type is registered twice, so repeated calls must skip it.
    if (!OddFloatGrid::isRegistered()) {
        OddFloatGrid::registerGrid();
    }
}

void WriteUnknownTypeVdb(const std::filesystem::path& path, const std::string& gridName)
{
    openvdb::initialize();
    if (!UnknownFloatGrid::isRegistered()) {
        UnknownFloatGrid::registerGrid();
    }
    UnknownFloatGrid::Ptr grid = UnknownFloatGrid::create(0.0f);
    grid->setName(gridName);
    grid->tree().setValue(openvdb::Coord(1, 2, 3), 1.5f);
    WriteVdb(path, {grid});
    UnknownFloatGrid::unregisterGrid();
}

} // namespace plat::test
