// The grid's index-to-world matrix as a host reads it from the bounding box, and the down-sampled
// read: its scaled matrix, its dimensions and its texels against OpenVDB's own box sampler.
#include "tests/util/capture.h"
#include "tests/util/fogGrids.h"
#include "tests/util/noAffineMap.h"
#include "tests/util/plugin.h"
#include "tests/util/textureChecks.h"
#include "tests/util/vdbFiles.h"

#include <openvdb/tools/GridTransformer.h>
#include <openvdb/tools/Interpolation.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace plat::test {
namespace {

using openvdb::Coord;
using openvdb::Vec3d;
using openvdb::math::Mat4d;
using openvdb::math::Transform;

const char* const kSourceFile = "imaging/plugin/kelOpenVDB/vdbTextureData.cpp";

EzMatrix4d Identity()
{
    EzMatrix4d identity;
    identity.SetDiagonal(1.0);
    return identity;
}

// A grid named "field" with one active voxel, on the given transform.
template <class GridType> openvdb::GridBase::Ptr OneVoxelGrid(const Transform::Ptr& transform)
{
    using ValueType = typename GridType::ValueType;
    const Coord ijk(1, 2, 3);
    typename GridType::Ptr grid =
        MakeGrid<GridType>("field", {{ijk, VoxelPattern<ValueType>(ijk)}});
    grid->setTransform(transform);
    return grid;
}

// Writes the grid alone to a file of the folder and gives a new object for it.
KelFieldTextureDataSharedPtr WriteAndOpen(const TempDir& dir, const openvdb::GridBase::Ptr& grid,
                                          unsigned long targetMemory = 0)
{
    const std::string path = dir.path(grid->getName() + ".vdb").string();
    WriteVdb(path, {grid});
    return NewTextureData(path, grid->getName(), targetMemory);
}

// A scale, then rotations about two axes, then a translation: all nine linear elements non-zero.
Mat4d ScaleRotateTranslate()
{
    Mat4d m = Mat4d::identity();
    m.preScale(Vec3d(0.5, 0.75, 2.0));
    m.postRotate(openvdb::math::X_AXIS, 0.3);
    m.postRotate(openvdb::math::Z_AXIS, 1.1);
    m.postTranslate(Vec3d(5.0, -3.0, 2.25));
    return m;
}

TEST(GridTransform, UniformScaleOfVoxelSizeOneGivesTheIdentity)
{
    TempDir dir;
    const auto data =
        WriteAndOpen(dir, OneVoxelGrid<openvdb::FloatGrid>(Transform::createLinearTransform(1.0)));
    WarningCapture warnings;
    ASSERT_TRUE(data->Read());
    EXPECT_TRUE(warnings.warnings().empty());
    ExpectMatrixEq(Identity(), data->GetBoundingBox().GetMatrix());
}

TEST(GridTransform, VoxelSizeAndTranslationLandOnTheDiagonalAndTheLastRow)
{
    struct Case {
        const char* name;
        double voxelSize;
        Vec3d translation;
    };
    const Case cases[] = {
        {"half voxel, mixed signs", 0.5, Vec3d(1.25, -2.0, 3.5)},
        {"large voxel, zero y", 2.0, Vec3d(-10.0, 0.0, 7.75)},
        {"fraction that no double holds", 0.1, Vec3d(1.0 / 3.0, 1e-7, -123456.789)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Transform::Ptr transform = Transform::createLinearTransform(c.voxelSize);
        transform->postTranslate(c.translation);
        const auto data = WriteAndOpen(dir, OneVoxelGrid<openvdb::FloatGrid>(transform));
        WarningCapture warnings;
        ASSERT_TRUE(data->Read());
        EXPECT_TRUE(warnings.warnings().empty());
        const double* m = data->GetBoundingBox().GetMatrix().data();
        for (int n = 0; n < 16; ++n) {
            double expected = 0.0;
            if (n == 0 || n == 5 || n == 10) {
                expected = c.voxelSize;
            } else if (n >= 12 && n <= 14) {
                expected = c.translation[n - 12];
            } else if (n == 15) {
                expected = 1.0;
            }
            EXPECT_EQ(m[n], expected) << "element " << n;
        }
    }
}

TEST(GridTransform, ScaleRotateTranslateComesOutAsTheAffineMatrix)
{
    struct Case {
        const char* name;
        std::function<Mat4d()> matrix;
    };
    const Case cases[] = {
        {"scale, rotate, translate", ScaleRotateTranslate},
        {"with a shear",
         [] {
             Mat4d m = ScaleRotateTranslate();
             m.preShear(openvdb::math::X_AXIS, openvdb::math::Y_AXIS, 0.2);
             return m;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Transform::Ptr transform = Transform::createLinearTransform(c.matrix());
        const Mat4d expected = transform->baseMap()->getAffineMap()->getMat4();
        const auto data = WriteAndOpen(dir, OneVoxelGrid<openvdb::FloatGrid>(transform));
        WarningCapture warnings;
        ASSERT_TRUE(data->Read());
        EXPECT_TRUE(warnings.warnings().empty());
        const EzMatrix4d& m = data->GetBoundingBox().GetMatrix();
        ExpectMatrixEq(ToEzMatrix(expected), m);
        EXPECT_EQ(m(0, 3), 0.0);
        EXPECT_EQ(m(1, 3), 0.0);
        EXPECT_EQ(m(2, 3), 0.0);
        EXPECT_EQ(m(3, 3), 1.0);
        // The row vector (1, 0, 0, 1) times the matrix: the world position of index (1, 0, 0).
        const Vec3d world = transform->indexToWorld(Vec3d(1.0, 0.0, 0.0));
        for (int column = 0; column < 3; ++column) {
            const double product =
                1.0 * m(0, column) + 0.0 * m(1, column) + 0.0 * m(2, column) + 1.0 * m(3, column);
            EXPECT_DOUBLE_EQ(product, world[column]) << "column " << column;
        }
    }
}

TEST(GridTransform, FrustumPostsWarning148OnceAndReadsWithTheIdentity)
{
    TempDir dir;
    const Transform::Ptr frustum = Transform::createFrustumTransform(
        openvdb::BBoxd(Vec3d(0.0), Vec3d(7.0)), /*taper=*/0.5, /*depth=*/2.0, /*voxelSize=*/0.25);
    ASSERT_FALSE(frustum->isLinear());
    const auto data = WriteAndOpen(dir, OneVoxelGrid<openvdb::FloatGrid>(frustum));
    WarningCapture warnings;
    ASSERT_TRUE(data->Read());
    ASSERT_EQ(warnings.warnings().size(), 1u);
    const PostedWarning& warning = warnings.warnings()[0];
    EXPECT_EQ(warning.text, "OpenVDB grid has non-linear transform which is not supported");
    EXPECT_EQ(warning.function, "_ExtractTransformFromGrid");
    EXPECT_EQ(warning.file, kSourceFile);
    EXPECT_EQ(warning.line, 148);
    EXPECT_NE(warning.prettyFunction.find("_ExtractTransformFromGrid"), std::string::npos);
    EXPECT_FALSE(warning.flag);
    ExpectMatrixEq(Identity(), data->GetBoundingBox().GetMatrix());
    ExpectRangeEq(openvdb::CoordBBox(Coord(1, 2, 3), Coord(1, 2, 3)),
                  data->GetBoundingBox().GetRange());
}

TEST(GridTransform, LinearMapWithoutAffineFormPostsWarning161OnceAndReadsWithTheIdentity)
{
    NoAffineMap::Register();
    TempDir dir;
    const auto data =
        WriteAndOpen(dir, OneVoxelGrid<openvdb::FloatGrid>(NoAffineMap::NewTransform()));
    WarningCapture warnings;
    ASSERT_TRUE(data->Read());
    ASSERT_EQ(warnings.warnings().size(), 1u);
    const PostedWarning& warning = warnings.warnings()[0];
    EXPECT_EQ(warning.text, "OpenVDB grid has non-affine map which is not supported");
    EXPECT_EQ(warning.function, "_ExtractTransformFromGrid");
    EXPECT_EQ(warning.file, kSourceFile);
    EXPECT_EQ(warning.line, 161);
    EXPECT_NE(warning.prettyFunction.find("_ExtractTransformFromGrid"), std::string::npos);
    EXPECT_FALSE(warning.flag);
    ExpectMatrixEq(Identity(), data->GetBoundingBox().GetMatrix());
}

TEST(GridTransform, SameTransformGivesTheSameMatrixOnAllFourGridTypes)
{
    struct Case {
        const char* name;
        std::function<openvdb::GridBase::Ptr(const Transform::Ptr&)> grid;
    };
    const Case cases[] = {
        {"float", OneVoxelGrid<openvdb::FloatGrid>},
        {"double", OneVoxelGrid<openvdb::DoubleGrid>},
        {"vec3s", OneVoxelGrid<openvdb::Vec3SGrid>},
        {"vec3d", OneVoxelGrid<openvdb::Vec3DGrid>},
    };
    const Transform::Ptr transform = Transform::createLinearTransform(ScaleRotateTranslate());
    const EzMatrix4d expected = ToEzMatrix(transform->baseMap()->getAffineMap()->getMat4());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto data = WriteAndOpen(dir, c.grid(transform));
        WarningCapture warnings;
        ASSERT_TRUE(data->Read());
        EXPECT_TRUE(warnings.warnings().empty());
        ExpectMatrixEq(expected, data->GetBoundingBox().GetMatrix());
    }
}

// Every grid has a transform: OpenVDB makes one with the grid and refuses to take it away, so a
// grid without one never reaches the plug-in.
TEST(GridTransform, OpenVdbRefusesAGridWithoutTransform)
{
    openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create();
    ASSERT_TRUE(grid->constTransformPtr());
    EXPECT_THROW(grid->setTransform(nullptr), openvdb::ValueError);
    EXPECT_TRUE(grid->constTransformPtr());
}

// A field that trilinear interpolation does not reproduce exactly.
float Field(const Coord& ijk)
{
    return VoxelPattern<float>(ijk) + 0.02f * float(ijk.x() * ijk.y()) -
           0.01f * float(ijk.z() * ijk.z());
}

// A 20 x 20 x 20 float fog grid of 32,000 bytes on voxel size 0.5 with a translation.
openvdb::FloatGrid::Ptr DownSamplingSource(const Transform::Ptr& transform)
{
    openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(0.0f);
    grid->setName("fog");
    grid->setGridClass(openvdb::GRID_FOG_VOLUME);
    grid->setTransform(transform);
    const openvdb::CoordBBox box(Coord(-4, 3, 7), Coord(15, 22, 26));
    openvdb::FloatGrid::Accessor accessor = grid->getAccessor();
    for (auto ijk = box.begin(); ijk; ++ijk) {
        accessor.setValue(*ijk, Field(*ijk));
    }
    return grid;
}

TEST(DownSampling, MatrixDimensionsAndTexelsFollowTheResampledGrid)
{
    // Each target gives floor(20 / a) voxels per axis at the approximate factor a, two of which
    // are given up: f = 20 / (floor(20 / a) - 2). Both factors stay below 2, where OpenVDB's
    // resampler samples the source once per voxel.
    struct Case {
        const char* name;
        unsigned long target;
        double factor;
    };
    const Case cases[] = {
        {"a just below 1.5: 13 voxels, 11 kept", 9482, 20.0 / 11.0},
        {"a just above 1.3: 15 voxels, 13 kept", 14565, 20.0 / 13.0},
    };
    const Transform::Ptr transform = Transform::createLinearTransform(0.5);
    transform->postTranslate(Vec3d(1.5, -2.25, 3.0));
    const openvdb::FloatGrid::Ptr source = DownSamplingSource(transform);
    const EzMatrix4d sourceMatrix = GridMatrix(*source);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto data = WriteAndOpen(dir, source, c.target);
        ASSERT_TRUE(data->Read());
        EXPECT_EQ(data->GetFormat(), KelFormatFloat32);

        const EzMatrix4d scaled = ScaledOnTheLeft(c.factor, sourceMatrix);
        ExpectMatrixEq(scaled, data->GetBoundingBox().GetMatrix());

        // OpenVDB's own resample onto the scaled matrix fixes the box that the buffer covers.
        openvdb::FloatGrid::Ptr resampled = openvdb::FloatGrid::create(0.0f);
        Mat4d openvdbScaled;
        std::copy(scaled.data(), scaled.data() + 16, openvdbScaled.asPointer());
        resampled->setTransform(Transform::createLinearTransform(openvdbScaled));
        openvdb::tools::resampleToMatch<openvdb::tools::BoxSampler>(*source, *resampled);
        const openvdb::CoordBBox box = resampled->evalActiveVoxelBoundingBox();
        ASSERT_FALSE(box.empty());
        const Coord dim = box.dim();
        ASSERT_EQ(data->ResizedWidth(), dim.x());
        ASSERT_EQ(data->ResizedHeight(), dim.y());
        ASSERT_EQ(data->ResizedDepth(), dim.z());
        ExpectRangeEq(box, data->GetBoundingBox().GetRange());
        // Fewer voxels than the source along each axis, as the factor asks.
        EXPECT_LE(dim.x(), int(std::ceil(20.0 / c.factor)) + 2);

        // New voxel (i, j, k) holds the source field at source index (f i, f j, f k).
        ASSERT_TRUE(data->HasRawBuffer());
        const float* texels = static_cast<const float*>(data->GetRawBuffer());
        size_t index = 0;
        size_t mismatches = 0;
        for (int k = box.min().z(); k <= box.max().z(); ++k) {
            for (int j = box.min().y(); j <= box.max().y(); ++j) {
                for (int i = box.min().x(); i <= box.max().x(); ++i, ++index) {
                    const openvdb::Vec3R at(c.factor * i, c.factor * j, c.factor * k);
                    const float expected = openvdb::tools::BoxSampler::sample(source->tree(), at);
                    const float tolerance = 2e-5f * std::max(1.0f, std::fabs(expected));
                    if (!(std::fabs(texels[index] - expected) <= tolerance) && ++mismatches <= 5) {
                        ADD_FAILURE()
                            << "voxel (" << i << ", " << j << ", " << k << "): " << texels[index]
                            << ", the box sampler gives " << expected;
                    }
                }
            }
        }
        EXPECT_EQ(mismatches, 0u) << "of " << index << " texels";
    }
}

// With no usable matrix the identity is scaled like any other: the box carries diag(f, f, f, 1).
TEST(DownSampling, FrustumGridCarriesTheScaledIdentity)
{
    TempDir dir;
    const Transform::Ptr frustum = Transform::createFrustumTransform(
        openvdb::BBoxd(Vec3d(-5.0), Vec3d(25.0)), /*taper=*/0.8, /*depth=*/10.0, /*voxelSize=*/0.5);
    const auto data = WriteAndOpen(dir, DownSamplingSource(frustum), 9482);
    WarningCapture warnings;
    ASSERT_TRUE(data->Read());
    ASSERT_EQ(warnings.warnings().size(), 1u);
    EXPECT_EQ(warnings.warnings()[0].line, 148);
    ExpectMatrixEq(ScaledOnTheLeft(20.0 / 11.0, Identity()), data->GetBoundingBox().GetMatrix());
}

// OpenVDB rebuilds only float and double level sets. A vector grid classed as a level set goes
// through the general resampler, which then refuses to flood-fill the signs of its vectors; the
// error reaches the host.
TEST(DownSampling, VectorGridClassedAsLevelSetRaisesOpenVdbsTypeError)
{
    TempDir dir;
    openvdb::Vec3SGrid::Ptr grid = MakeFogBox<openvdb::Vec3SGrid>(
        "vectors", openvdb::CoordBBox(Coord(0), Coord(19)), openvdb::Vec3s(1.0f, -2.0f, 0.5f));
    grid->setGridClass(openvdb::GRID_LEVEL_SET);
    // 20 x 20 x 20 x 12 bytes; a target of an eighth of that gives a = 2.
    const auto data = WriteAndOpen(dir, grid, 12000);
    try {
        data->Read();
        ADD_FAILURE() << "Read returned";
    } catch (const openvdb::TypeError& error) {
        EXPECT_NE(std::string(error.what()).find("signedFloodFill"), std::string::npos)
            << error.what();
    }
    // The format was taken before the resample; nothing else was.
    EXPECT_EQ(data->GetFormat(), KelFormatFloat32Vec3);
    EXPECT_FALSE(data->HasRawBuffer());
    EXPECT_EQ(data->ResizedWidth(), 0);
    // Without down-sampling the same grid reads.
    const auto whole = NewTextureData(dir.path("vectors.vdb").string(), "vectors");
    EXPECT_TRUE(whole->Read());
}

} // namespace
} // namespace plat::test
