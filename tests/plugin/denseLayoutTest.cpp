// The dense buffer's layout after a successful Read, for each of the four grid types:
// dimensions, format, range, and every texel bit for bit against OpenVDB's own accessor over the
// whole active box, x fastest, then y, then z.
#include "tests/util/capture.h"
#include "tests/util/fogGrids.h"
#include "tests/util/plugin.h"
#include "tests/util/textureChecks.h"
#include "tests/util/vdbFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace plat::test {
namespace {

namespace fs = std::filesystem;
using openvdb::Coord;
using openvdb::CoordBBox;

template <class GridType> struct TypeInfo;
template <> struct TypeInfo<openvdb::FloatGrid> {
    static constexpr KelFormat format = KelFormatFloat32;
    static constexpr size_t bytes = 4;
};
template <> struct TypeInfo<openvdb::DoubleGrid> {
    static constexpr KelFormat format = KelFormatFloat64;
    static constexpr size_t bytes = 8;
};
template <> struct TypeInfo<openvdb::Vec3SGrid> {
    static constexpr KelFormat format = KelFormatFloat32Vec3;
    static constexpr size_t bytes = 12;
};
template <> struct TypeInfo<openvdb::Vec3DGrid> {
    static constexpr KelFormat format = KelFormatFloat64Vec3;
    static constexpr size_t bytes = 24;
};

template <class GridType> class DenseLayout : public ::testing::Test {
protected:
    using ValueType = typename GridType::ValueType;

    static ValueType Pattern(const Coord& ijk, double salt = 0.0)
    {
        return VoxelPattern<ValueType>(ijk, salt);
    }

    // Writes the grid under the name "field", reads it back with no memory target, and checks
    // the common results: true, no warning, the format, the range, the grid's matrix, and all
    // texels of `box` against the grid.
    KelFieldTextureDataSharedPtr ReadBack(const typename GridType::Ptr& grid, const CoordBBox& box)
    {
        grid->setName("field");
        const fs::path path = _dir.path("field.vdb");
        WriteVdb(path, {grid});
        KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "field");
        WarningCapture warnings;
        EXPECT_TRUE(data->Read());
        EXPECT_TRUE(warnings.warnings().empty());
        EXPECT_EQ(grid->evalActiveVoxelBoundingBox(), box) << "the fixture's own active box";
        EXPECT_EQ(data->GetFormat(), TypeInfo<GridType>::format);
        EXPECT_EQ(sizeof(ValueType), TypeInfo<GridType>::bytes);
        ExpectRangeEq(box, data->GetBoundingBox().GetRange());
        ExpectMatrixEq(GridMatrix(*grid), data->GetBoundingBox().GetMatrix());
        ExpectTexelsMatchGrid(*data, *grid, box);
        return data;
    }

    TempDir _dir;
};

using GridTypes =
    ::testing::Types<openvdb::FloatGrid, openvdb::DoubleGrid, openvdb::Vec3SGrid, openvdb::Vec3DGrid>;
TYPED_TEST_SUITE(DenseLayout, GridTypes);

TYPED_TEST(DenseLayout, NegativeBoxElementPositions)
{
    using ValueType = typename TypeParam::ValueType;
    const CoordBBox box(Coord(-4, -4, -4), Coord(-1, -1, -1));
    typename TypeParam::Ptr grid = TypeParam::create(this->Pattern(Coord(0, 0, 0), 500.0));
    for (auto it = box.begin(); it; ++it) {
        grid->tree().setValue(*it, this->Pattern(*it));
    }
    const KelFieldTextureDataSharedPtr data = this->ReadBack(grid, box);
    EXPECT_EQ(data->ResizedWidth(), 4);
    EXPECT_EQ(data->ResizedHeight(), 4);
    EXPECT_EQ(data->ResizedDepth(), 4);
    const std::pair<size_t, Coord> positions[] = {
        {0, Coord(-4, -4, -4)}, {3, Coord(-1, -4, -4)}, {4, Coord(-4, -3, -4)},
        {16, Coord(-4, -4, -3)}, {63, Coord(-1, -1, -1)}};
    for (const auto& [index, ijk] : positions) {
        EXPECT_TRUE(SameBits(TexelAt<ValueType>(*data, index), this->Pattern(ijk)))
            << "element " << index << " is voxel " << ijk;
    }
}

TYPED_TEST(DenseLayout, FourByTwoWithSixBackgroundElements)
{
    using ValueType = typename TypeParam::ValueType;
    for (const double backgroundSalt : {-1.0, 250.0}) {
        SCOPED_TRACE(backgroundSalt);
        // A negative salt stands for the zero background, where every unset element reads 0.
        const ValueType background = backgroundSalt < 0 ? openvdb::zeroVal<ValueType>()
                                                        : this->Pattern(Coord(0, 0, 0), backgroundSalt);
        typename TypeParam::Ptr grid = TypeParam::create(background);
        grid->tree().setValue(Coord(0, 0, 0), this->Pattern(Coord(0, 0, 0)));
        grid->tree().setValue(Coord(3, 1, 0), this->Pattern(Coord(3, 1, 0)));
        const KelFieldTextureDataSharedPtr data =
            this->ReadBack(grid, CoordBBox(Coord(0, 0, 0), Coord(3, 1, 0)));
        EXPECT_EQ(data->ResizedWidth(), 4);
        EXPECT_EQ(data->ResizedHeight(), 2);
        EXPECT_EQ(data->ResizedDepth(), 1);
        EXPECT_TRUE(SameBits(TexelAt<ValueType>(*data, 0), this->Pattern(Coord(0, 0, 0))));
        EXPECT_TRUE(SameBits(TexelAt<ValueType>(*data, 7), this->Pattern(Coord(3, 1, 0))));
        for (size_t index = 1; index < 7; ++index) {
            EXPECT_TRUE(SameBits(TexelAt<ValueType>(*data, index), background)) << "element " << index;
        }
    }
}

TYPED_TEST(DenseLayout, SingleVoxel)
{
    using ValueType = typename TypeParam::ValueType;
    typename TypeParam::Ptr grid = TypeParam::create();
    grid->tree().setValue(Coord(3, -2, 7), this->Pattern(Coord(3, -2, 7)));
    const CoordBBox box(Coord(3, -2, 7), Coord(3, -2, 7));
    const KelFieldTextureDataSharedPtr data = this->ReadBack(grid, box);
    EXPECT_EQ(data->ResizedWidth(), 1);
    EXPECT_EQ(data->ResizedHeight(), 1);
    EXPECT_EQ(data->ResizedDepth(), 1);
    EXPECT_TRUE(SameBits(TexelAt<ValueType>(*data, 0), this->Pattern(Coord(3, -2, 7))));
}

TYPED_TEST(DenseLayout, TilesAndInactiveVoxelsInsideTheBox)
{
    using ValueType = typename TypeParam::ValueType;
    const ValueType background = this->Pattern(Coord(0, 0, 0), 1000.0);
    const ValueType activeTile = this->Pattern(Coord(1, 1, 1), 2000.0);
    const ValueType inactiveTile = this->Pattern(Coord(2, 2, 2), 3000.0);
    const ValueType fillValue = this->Pattern(Coord(3, 3, 3), 4000.0);
    typename TypeParam::Ptr grid = TypeParam::create(background);
    typename TypeParam::TreeType& tree = grid->tree();
    // Tiles and fills first: a tile added later would replace the voxels set before it.
    // Active tiles (8^3 voxels at level 1) inside the box: voxels (8..15, 0..7, 0..7) and
    // (0..7, 8..15, 8..15).
    tree.addTile(1, Coord(8, 0, 0), activeTile, /*active=*/true);
    tree.addTile(1, Coord(0, 8, 8), activeTile, /*active=*/true);
    // An inactive tile that the box crosses: voxels (16..23, 16..23, 16..23), of which
    // (16..22, 16..17, 16..18) lie inside.
    tree.addTile(1, Coord(16, 16, 16), inactiveTile, /*active=*/false);
    // An inactive filled region crossing the box's lower corner.
    tree.fill(CoordBBox(Coord(-6, -6, -6), Coord(-2, 1, 0)), fillValue, /*active=*/false);
    // Active voxels at the box's two corners and one inside it.
    tree.setValue(Coord(-3, -2, -1), this->Pattern(Coord(-3, -2, -1)));
    tree.setValue(Coord(22, 17, 18), this->Pattern(Coord(22, 17, 18)));
    tree.setValue(Coord(5, 6, 7), this->Pattern(Coord(5, 6, 7)));
    // Inactive voxels with their own values inside the box.
    tree.setValueOff(Coord(0, 0, 0), this->Pattern(Coord(0, 0, 0), 5000.0));
    tree.setValueOff(Coord(19, 12, 11), this->Pattern(Coord(19, 12, 11), 6000.0));
    // An inactive voxel inside the second active tile, which becomes a leaf with one voxel off.
    tree.setValueOff(Coord(1, 9, 10), this->Pattern(Coord(1, 9, 10), 7000.0));
    ASSERT_TRUE(tree.hasActiveTiles());

    const CoordBBox box(Coord(-3, -2, -1), Coord(22, 17, 18));
    const KelFieldTextureDataSharedPtr data = this->ReadBack(grid, box);
    const auto at = [&](const Coord& ijk) {
        const Coord d = box.dim();
        const size_t index = size_t(ijk.x() - box.min().x()) +
                             size_t(ijk.y() - box.min().y()) * d.x() +
                             size_t(ijk.z() - box.min().z()) * d.x() * d.y();
        return TexelAt<ValueType>(*data, index);
    };
    EXPECT_TRUE(SameBits(at(Coord(8, 0, 0)), activeTile));
    EXPECT_TRUE(SameBits(at(Coord(15, 7, 7)), activeTile));
    EXPECT_TRUE(SameBits(at(Coord(2, 9, 10)), activeTile));
    EXPECT_TRUE(SameBits(at(Coord(1, 9, 10)), this->Pattern(Coord(1, 9, 10), 7000.0)));
    EXPECT_TRUE(SameBits(at(Coord(16, 16, 16)), inactiveTile));
    EXPECT_TRUE(SameBits(at(Coord(22, 17, 17)), inactiveTile));
    EXPECT_TRUE(SameBits(at(Coord(22, 17, 18)), this->Pattern(Coord(22, 17, 18))));
    EXPECT_TRUE(SameBits(at(Coord(-3, -2, -1)), this->Pattern(Coord(-3, -2, -1))));
    EXPECT_TRUE(SameBits(at(Coord(-2, 1, 0)), fillValue));
    EXPECT_TRUE(SameBits(at(Coord(-1, 1, 0)), background));
    EXPECT_TRUE(SameBits(at(Coord(0, 0, 0)), this->Pattern(Coord(0, 0, 0), 5000.0)));
    EXPECT_TRUE(SameBits(at(Coord(19, 12, 11)), this->Pattern(Coord(19, 12, 11), 6000.0)));
    EXPECT_TRUE(SameBits(at(Coord(5, 6, 7)), this->Pattern(Coord(5, 6, 7))));
}

TYPED_TEST(DenseLayout, ActiveTileWholeBox)
{
    // A box of active tiles alone (a constant fog box): every texel is the tile's value.
    using ValueType = typename TypeParam::ValueType;
    const ValueType value = this->Pattern(Coord(1, 2, 3));
    const CoordBBox box(Coord(-16, 0, 8), Coord(15, 7, 23));
    typename TypeParam::Ptr grid = MakeFogBox<TypeParam>("field", box, value);
    ASSERT_EQ(grid->tree().leafCount(), 0u) << "the fixture should be tiles only";
    const KelFieldTextureDataSharedPtr data = this->ReadBack(grid, box);
    EXPECT_EQ(data->ResizedWidth(), 32);
    EXPECT_EQ(data->ResizedHeight(), 8);
    EXPECT_EQ(data->ResizedDepth(), 16);
}

TYPED_TEST(DenseLayout, BufferOutlivesTheFile)
{
    typename TypeParam::Ptr grid = TypeParam::create();
    const CoordBBox box(Coord(1, 1, 1), Coord(9, 3, 2));
    for (auto it = box.begin(); it; ++it) {
        grid->tree().setValue(*it, this->Pattern(*it));
    }
    const KelFieldTextureDataSharedPtr data = this->ReadBack(grid, box);
    fs::remove(this->_dir.path("field.vdb"));
    ExpectTexelsMatchGrid(*data, *grid, box);
}

// 3-vector element n occupies the scalars 3n (x), 3n + 1 (y) and 3n + 2 (z).
template <class GridType> void CheckVectorScalars()
{
    using ValueType = typename GridType::ValueType;
    using Scalar = typename ValueType::value_type;
    TempDir dir;
    const fs::path path = dir.path("vectors.vdb");
    const CoordBBox box(Coord(0, 0, 0), Coord(2, 1, 1));
    typename GridType::Ptr grid = GridType::create();
    grid->setName("velocity");
    for (auto it = box.begin(); it; ++it) {
        grid->tree().setValue(*it, VoxelPattern<ValueType>(*it));
    }
    WriteVdb(path, {grid});
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "velocity");
    ASSERT_TRUE(data->Read());
    const Scalar* scalars = static_cast<const Scalar*>(data->GetRawBuffer());
    size_t n = 0;
    for (int k = 0; k <= 1; ++k) {
        for (int j = 0; j <= 1; ++j) {
            for (int i = 0; i <= 2; ++i, ++n) {
                const ValueType expected = grid->tree().getValue(Coord(i, j, k));
                EXPECT_TRUE(SameBits(scalars[3 * n], expected.x())) << "element " << n;
                EXPECT_TRUE(SameBits(scalars[3 * n + 1], expected.y())) << "element " << n;
                EXPECT_TRUE(SameBits(scalars[3 * n + 2], expected.z())) << "element " << n;
            }
        }
    }
    EXPECT_EQ(n, 12u);
}

TEST(DenseVectorLayout, FloatVectorElementIsThreeScalars)
{
    CheckVectorScalars<openvdb::Vec3SGrid>();
}

TEST(DenseVectorLayout, DoubleVectorElementIsThreeScalars)
{
    CheckVectorScalars<openvdb::Vec3DGrid>();
}

} // namespace
} // namespace plat::test
