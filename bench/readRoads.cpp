/*
 * Turns one grid of a file into a dense buffer and reports the buffer's size in bytes, either
 * through the plug-in's factory or with direct OpenVDB calls. The direct way picks a template
 * instance by the grid's type, then copies the active box as it is or resamples the grid first
 * when the box exceeds the target. Unexpected texel formats and grid types throw.
 */
#include "bench/readRoads.h"

#include "host/pluginLoader.h"
#include "tests/util/gridTypes.h"

#include <openvdb/tools/Dense.h>
#include <openvdb/tools/GridTransformer.h>
#include <openvdb/tools/Interpolation.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace plat::bench {
namespace {

uint64_t _TexelBytes(KelFormat format)
{
    switch (format) {
    case KelFormatFloat32: return 4;
    case KelFormatFloat64: return 8;
    case KelFormatFloat32Vec3: return 12;
    case KelFormatFloat64Vec3: return 24;
    default: throw std::runtime_error("unexpected texel format");
    }
}

// The plug-in's rule for one uniform factor that brings the dense size under the target.
double _DownSamplingFactor(const openvdb::Coord& dim, uint64_t nativeBytes, uint64_t targetBytes)
{
    // For 512 voxels per axis of 4 bytes and a target of 64 MiB, the ratio is 8 and the root 2, so
    // n is 256 - 2 = 254 and the factor 512 / 254, about 2.016.
    const double root = std::cbrt(double(nativeBytes) / double(targetBytes));
    double factor = HUGE_VAL;
    for (int axis = 0; axis < 3; ++axis) {
        // At least 1, since a thin axis would otherwise give a zero or negative divisor.
        const int n = std::max(1, int(std::floor(dim[axis] / root)) - 2);
        factor = std::min(factor, double(dim[axis]) / n);
    }
    return factor;
}

template <class GridType>
uint64_t _CopyToDense(const GridType& grid, const openvdb::CoordBBox& box)
{
    using ValueType = typename GridType::ValueType;
    openvdb::tools::Dense<ValueType, openvdb::tools::LayoutXYZ> dense(box);
    openvdb::tools::copyToDense(grid, dense, /*serial=*/false);
    return box.volume() * sizeof(ValueType);
}

template <class GridType> uint64_t _ReadBare(const openvdb::GridBase::Ptr& base, uint64_t targetBytes)
{
    using ValueType = typename GridType::ValueType;
    // The cast gives null for another grid type, so callers test isType first.
    const typename GridType::Ptr grid = openvdb::GridBase::grid<GridType>(base);
    const openvdb::CoordBBox box = grid->evalActiveVoxelBoundingBox();
    const uint64_t nativeBytes = box.volume() * sizeof(ValueType);
    // Testing for 0 here also keeps it from becoming a divisor in _DownSamplingFactor.
    if (targetBytes == 0 || nativeBytes <= targetBytes) {
        return _CopyToDense(*grid, box);
    }
    const typename GridType::Ptr resampled = GridType::create(openvdb::zeroVal<ValueType>());
    const openvdb::math::Transform::Ptr transform = grid->transform().copy();
    // Scaling before the existing transform enlarges the voxels in index space and keeps the
    // grid's placement.
    transform->preScale(_DownSamplingFactor(box.dim(), nativeBytes, targetBytes));
    resampled->setTransform(transform);
    openvdb::tools::resampleToMatch<openvdb::tools::BoxSampler>(*grid, *resampled);
    // The resampled grid has its own index space, so its box must be evaluated anew.
    return _CopyToDense(*resampled, resampled->evalActiveVoxelBoundingBox());
}

} // namespace

const KelFieldTextureDataFactoryBase& PluginFactory()
{
    // Initialised once; if loading throws, the next call tries again.
    static const KelFieldTextureDataFactoryBase& factory = [] () -> const KelFieldTextureDataFactoryBase& {
        LoadPlugin(KELVDB_PLUGIN_PATH);
        return FindFieldTextureFactory("KelOpenVDB_TextureData");
    }();
    return factory;
}

uint64_t ReadThroughPlugin(const Fixture& fixture, uint64_t targetBytes)
{
    const KelFieldTextureDataSharedPtr data =
        PluginFactory()._New(fixture.path.string(), fixture.gridName, 0, "", targetBytes);
    if (!data->Read()) {
        return 0;
    }
    // The cast comes first so that the whole product is computed in 64 bits.
    return uint64_t(data->ResizedWidth()) * data->ResizedHeight() * data->ResizedDepth() *
           _TexelBytes(data->GetFormat());
}

uint64_t ReadBare(const Fixture& fixture, uint64_t targetBytes)
{
    openvdb::initialize();
    openvdb::GridBase::Ptr grid;
    {
        openvdb::io::File file(fixture.path.string());
        // With delayed loading, leaf values may be read only when first touched, during the later
        // copy or resampling.
        file.open(/*delayLoad=*/true);
        grid = file.readGrid(fixture.gridName);
        file.close();
    }
    if (grid->isType<openvdb::FloatGrid>()) {
        return _ReadBare<openvdb::FloatGrid>(grid, targetBytes);
    }
    if (grid->isType<openvdb::Vec3SGrid>()) {
        return _ReadBare<openvdb::Vec3SGrid>(grid, targetBytes);
    }
    throw std::runtime_error("unexpected grid type in " + fixture.path.string());
}

} // namespace plat::bench
