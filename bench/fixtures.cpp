#include "bench/fixtures.h"

#include "tests/util/gridTypes.h"

#include <openvdb/tools/LevelSetSphere.h>
#include <openvdb/tools/ValueTransformer.h>

#include <cmath>
#include <functional>

namespace plat::bench {
namespace {

// Smooth, so that blosc compresses the leaves about as much as real density fields, and varying
// within every leaf, so that no leaf collapses into a tile.
float _Density(const openvdb::Coord& ijk)
{
    return 0.5f + 0.5f * std::sin(0.11f * ijk.x()) * std::cos(0.07f * ijk.y()) *
                      std::sin(0.05f * ijk.z() + 0.3f);
}

// Every voxel of an n³ cube active.
template <class GridType, class ValueOf>
typename GridType::Ptr _MakeFog(int n, const ValueOf& valueOf)
{
    const typename GridType::Ptr grid = GridType::create();
    grid->denseFill(openvdb::CoordBBox(openvdb::Coord(0), openvdb::Coord(n - 1)),
                    openvdb::zeroVal<typename GridType::ValueType>(), /*active=*/true);
    openvdb::tools::foreach(grid->beginValueOn(), [&](const typename GridType::ValueOnIter& it) {
        it.setValue(valueOf(it.getCoord()));
    });
    grid->setGridClass(openvdb::GRID_FOG_VOLUME);
    return grid;
}

struct _FixtureMaker {
    const char* name;
    std::function<openvdb::GridBase::Ptr()> make;
};

} // namespace

std::vector<Fixture> PrepareFixtures(const std::filesystem::path& dir)
{
    openvdb::initialize();
    const std::vector<_FixtureMaker> makers = {
        {"fog256", [] { return _MakeFog<openvdb::FloatGrid>(256, _Density); }},
        {"fog512", [] { return _MakeFog<openvdb::FloatGrid>(512, _Density); }},
        {"sphere200",
         [] { return openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(200.0f, {0, 0, 0}, 1.0f); }},
        {"vec256",
         [] {
             return _MakeFog<openvdb::Vec3SGrid>(256, [](const openvdb::Coord& ijk) {
                 return openvdb::Vec3s(_Density(ijk), _Density(ijk.offsetBy(7)), _Density(ijk.offsetBy(-5)));
             });
         }},
    };
    std::filesystem::create_directories(dir);
    std::vector<Fixture> fixtures;
    for (const _FixtureMaker& maker : makers) {
        const Fixture fixture{maker.name, dir / (std::string(maker.name) + ".vdb"), "field"};
        if (!std::filesystem::exists(fixture.path)) {
            const openvdb::GridBase::Ptr grid = maker.make();
            grid->setName(fixture.gridName);
            // Written under another name first, so that an interrupted run leaves no partial file.
            const std::filesystem::path partial = fixture.path.string() + ".partial";
            openvdb::io::File file(partial.string());
            file.write({grid});
            file.close();
            std::filesystem::rename(partial, fixture.path);
        }
        fixtures.push_back(fixture);
    }
    return fixtures;
}

} // namespace plat::bench
