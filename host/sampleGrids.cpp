#include "host/sampleGrids.h"

#include <cmath>

namespace plat {
namespace {

// Voxels at r = 1 are skipped, so active indices run from -15 to 15, 31 per axis.
constexpr int _radius = 16; // voxels

// Made by OpenVDB's grid registry: GridType::create would compile the grid class and its tree
// into this unit once more (libopenvdb holds them), at two minutes and a gigabyte a type under
// the sanitizers.
template <class GridType> typename GridType::Ptr _NewGrid()
{
    openvdb::initialize();
    return openvdb::GridBase::grid<GridType>(openvdb::GridBase::createGrid(GridType::gridType()));
}

openvdb::math::Transform::Ptr _SampleTransform()
{
    openvdb::math::Transform::Ptr transform =
        openvdb::math::Transform::createLinearTransform(/*voxelSize=*/0.05);
    // Each post step applies after those before it. The shift comes last and is neither scaled nor
    // rotated: index (0, 0, 0) lands at (1, -0.5, 2).
    transform->postRotate(0.5, openvdb::math::Y_AXIS);
    transform->postRotate(0.25, openvdb::math::Z_AXIS);
    transform->postTranslate(openvdb::Vec3d(1.0, -0.5, 2.0));
    return transform;
}

} // namespace

openvdb::GridPtrVec MakeSampleGrids()
{
    // Both on a background of zero, the registry's.
    openvdb::FloatGrid::Ptr density = _NewGrid<openvdb::FloatGrid>();
    openvdb::Vec3SGrid::Ptr velocity = _NewGrid<openvdb::Vec3SGrid>();
    openvdb::FloatGrid::Accessor densityAccessor = density->getAccessor();
    openvdb::Vec3SGrid::Accessor velocityAccessor = velocity->getAccessor();
    for (int k = -_radius; k <= _radius; ++k) {
        for (int j = -_radius; j <= _radius; ++j) {
            for (int i = -_radius; i <= _radius; ++i) {
                const double r = std::sqrt(double(i * i + j * j + k * k)) / _radius;
                if (r >= 1.0) {
                    continue;
                }
                const openvdb::Coord ijk(i, j, k);
                densityAccessor.setValue(ijk, float(1.0 - r * r));
                velocityAccessor.setValue(ijk, openvdb::Vec3s(-j, i, 0.25f * _radius) *
                                                   float((1.0 - r) / _radius));
            }
        }
    }
    density->setName("density");
    density->setGridClass(openvdb::GRID_FOG_VOLUME);
    velocity->setName("velocity");
    velocity->setVectorType(openvdb::VEC_CONTRAVARIANT_RELATIVE);
    density->setTransform(_SampleTransform());
    velocity->setTransform(_SampleTransform());
    return {density, velocity};
}

} // namespace plat
