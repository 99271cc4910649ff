// The plug-in's file-local pieces, which no host can reach: the source file is compiled once more
// into this program, so that its unnamed namespace is this file's too. The grid types come first,
// so that neither part compiles them again.
#include "tests/util/gridTypes.h"

#include "imaging/plugin/kelOpenVDB/vdbTextureData.cpp"

#include "tests/util/capture.h"
#include "tests/util/fogGrids.h"
#include "tests/util/noAffineMap.h"
#include "tests/util/textureChecks.h"
#include "tests/util/vdbFiles.h"

#include <openvdb/tools/LevelSetSphere.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace plat::test {
namespace {

using openvdb::Coord;
using openvdb::CoordBBox;
using openvdb::Vec3d;
using openvdb::math::Mat4d;
using openvdb::math::Transform;

// ---------------------------------------------------------------------------------------------
// Reaching the grid that a holder keeps private: an explicit instantiation may name a private
// member, and this one stores the member's address where the tests can use it.

template <class GridType> struct HeldGridMember {
    using Pointer = const typename GridType::Ptr _GridHolder<GridType>::*;
    // Starts as null by constant initialization, which comes before any dynamic initialization, so
    // the assignment made by StoreHeldGridMember below cannot be overwritten afterwards. It stays
    // null for a grid type that has no explicit instantiation.
    static inline Pointer pointer = nullptr;
};
// The private member's address comes in as a template argument, because access checks are not
// applied to the names in an explicit instantiation. Naming the same member in ordinary test code
// would not compile.
template <class GridType, typename HeldGridMember<GridType>::Pointer member>
struct StoreHeldGridMember {
    // The comma expression stores the address as a side effect of initializing `stored` at program
    // start; the value true itself is of no interest.
    static inline const bool stored = (HeldGridMember<GridType>::pointer = member, true);
};
// Explicit instantiation also defines the static member `stored`, whose initializer does the work.
// Implicit use of the template would leave that member out, since nothing refers to it. A further
// grid type needs its own line here, or HeldGrid throws for it.
template struct StoreHeldGridMember<openvdb::FloatGrid, &_GridHolder<openvdb::FloatGrid>::_grid>;
template struct StoreHeldGridMember<openvdb::DoubleGrid, &_GridHolder<openvdb::DoubleGrid>::_grid>;
template struct StoreHeldGridMember<openvdb::Vec3SGrid, &_GridHolder<openvdb::Vec3SGrid>::_grid>;
template struct StoreHeldGridMember<openvdb::Vec3DGrid, &_GridHolder<openvdb::Vec3DGrid>::_grid>;

// The grid of a holder that must be a _GridHolder<GridType>.
template <class GridType> const typename GridType::Ptr& HeldGrid(const _GridHolderBase& holder)
{
    // The cast fails, giving null, when the holder was made for another grid type, so a wrong type
    // ends in an exception and not in a misread member.
    const auto* typed = dynamic_cast<const _GridHolder<GridType>*>(&holder);
    if (!typed || !HeldGridMember<GridType>::pointer) {
        throw std::logic_error("not a holder of this grid type");
    }
    // Returns a reference to the holder's own pointer, not a copy, so that callers can read
    // use_count() without adding a share. The reference is valid only as long as the holder lives.
    return typed->*HeldGridMember<GridType>::pointer;
}

// ---------------------------------------------------------------------------------------------
// Values of the four grid types.

// The pattern of the shared fixtures, bent so that trilinear interpolation does not reproduce it.
template <class ValueType> ValueType Field(const Coord& ijk)
{
    using Element = typename openvdb::VecTraits<ValueType>::ElementType;
    // The product x * y is linear along each axis, so trilinear interpolation reproduces it; the z
    // * z term is the one it misses. Halfway between z = 2 and z = 3 that term is -0.0625, while
    // the interpolated value is -0.065. For vectors the same bend is added to each component.
    const double bend = 0.02 * ijk.x() * ijk.y() - 0.01 * ijk.z() * ijk.z();
    return VoxelPattern<ValueType>(ijk) + ValueType(Element(bend));
}

// Declared without a general definition, so a value type with no specialization fails to link. The
// values differ from zero, which lets the tests tell a background carried over from a zero one,
// and they are exact in binary, so they can be compared with ==.
template <class ValueType> ValueType NonZeroBackground();
template <> float NonZeroBackground<float>()
{
    return 0.25f;
}
template <> double NonZeroBackground<double>()
{
    return -0.75;
}
template <> openvdb::Vec3s NonZeroBackground<openvdb::Vec3s>()
{
    return openvdb::Vec3s(0.5f, -1.0f, 2.0f);
}
template <> openvdb::Vec3d NonZeroBackground<openvdb::Vec3d>()
{
    return openvdb::Vec3d(0.5, -1.0, 2.0);
}

double Magnitude(float v)
{
    return std::fabs(v);
}
double Magnitude(double v)
{
    return std::fabs(v);
}
// The largest absolute component, so a vector is judged by its worst component, and the overloads
// for float and double let the templates below treat all four value types alike.
template <class T> double Magnitude(const openvdb::math::Vec3<T>& v)
{
    return std::max({std::fabs(double(v.x())), std::fabs(double(v.y())), std::fabs(double(v.z()))});
}

// Relative tolerance of one trilinear interpolation in the value's precision.
template <class ValueType> double Tolerance(const ValueType& expected)
{
    using Element = typename openvdb::VecTraits<ValueType>::ElementType;
    // The floor of 1.0 makes the tolerance absolute for small values, where a purely relative one
    // would shrink to nothing. In float, an expected 0.5 allows 2e-5 and an expected 40 allows
    // 8e-4.
    const double relative = std::is_same<Element, float>::value ? 2e-5 : 1e-10;
    return relative * std::max(1.0, Magnitude(expected));
}

// Pairs come in the tree's own iteration order, so comparing two results with == also requires the
// same active topology. An active tile would appear as one entry, not as one per voxel.
template <class GridType>
std::vector<std::pair<Coord, typename GridType::ValueType>> ActiveValues(const GridType& grid)
{
    std::vector<std::pair<Coord, typename GridType::ValueType>> values;
    for (auto it = grid.tree().cbeginValueOn(); it; ++it) {
        values.emplace_back(it.getCoord(), *it);
    }
    return values;
}

// A 12 x 10 x 10 box of active voxels, with a name, a class and metadata that resampling must not
// copy, on voxel size 0.5 with a translation.
template <class GridType> typename GridType::Ptr ResamplingSource()
{
    using ValueType = typename GridType::ValueType;
    // The only share of the grid is the one returned, which the tests that count shares rely on.
    typename GridType::Ptr grid = GridType::create(NonZeroBackground<ValueType>());
    grid->setName("source");
    grid->setGridClass(openvdb::GRID_FOG_VOLUME);
    grid->insertMeta("author", openvdb::StringMetadata("internalsTest"));
    const Transform::Ptr transform = Transform::createLinearTransform(0.5);
    // Applied after the scaling, so the offset is in world units: index (-3, 0, 2) lies at world
    // (-0.25, -0.5, 3.0).
    transform->postTranslate(Vec3d(1.25, -0.5, 2.0));
    grid->setTransform(transform);
    typename GridType::Accessor accessor = grid->getAccessor();
    // The bounds are inclusive, -3 to 8 being 12 voxels. The box has negative indices and crosses
    // 8-voxel leaf boundaries on every axis, so it is not confined to a single leaf node.
    const CoordBBox box(Coord(-3, 0, 2), Coord(8, 9, 11));
    for (auto ijk = box.begin(); ijk; ++ijk) {
        accessor.setValue(*ijk, Field<ValueType>(*ijk));
    }
    return grid;
}

// Matrices here act on row vectors, with the translation in the last row, so the last column
// decides whether a matrix is affine: it must be (0, 0, 0, 1). The matrix is taken by value, and
// the caller's copy stays as it was.
EzMatrix4d WithLastColumn(EzMatrix4d m, double x, double y, double z, double w)
{
    m(0, 3) = x;
    m(1, 3) = y;
    m(2, 3) = z;
    m(3, 3) = w;
    return m;
}

// Every voxel of `box` in `actual` holds the box sampler's value of `source` at index f times its
// own: active or not, since the dense copy hands inactive values to the host as well.
template <class GridType>
void ExpectBoxSampled(const GridType& source, double f, const GridType& actual,
                      const CoordBBox& box)
{
    using ValueType = typename GridType::ValueType;
    size_t mismatches = 0;
    size_t count = 0;
    for (auto ijk = box.begin(); ijk; ++ijk, ++count) {
        // The resampled matrix is diag(f, f, f, 1) x the source matrix, so both grids share the
        // translation row and new index i lies where source index f * i does. With f = 1.5, voxel
        // (2, 4, -2) is compared with the source at (3, 6, -3).
        const openvdb::Vec3R at(f * (*ijk).x(), f * (*ijk).y(), f * (*ijk).z());
        const ValueType expected = openvdb::tools::BoxSampler::sample(source.tree(), at);
        const ValueType value = actual.tree().getValue(*ijk);
        // Written as a negated <= so that a scalar NaN, for which every comparison is false,
        // counts as a mismatch. The increment sits inside the condition: each mismatch is counted,
        // but only the first five are printed.
        if (!(Magnitude(ValueType(value - expected)) <= Tolerance(expected)) && ++mismatches <= 5) {
            ADD_FAILURE() << "voxel " << *ijk << ": " << value << ", the box sampler gives "
                          << expected;
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << count << " voxels";
}

// ---------------------------------------------------------------------------------------------

TEST(ResamplingAdjustment, WorkedRowsExactly)
{
    // The rows follow n = floor(d / a) - 2, raised to 1 where it would be lower, and factor = d /
    // n. For d = 100 and a = 2.0, the floor is 50, n is 48 and the factor is 100 / 48.
    struct Case {
        int d;
        double a;
        double factor;
    };
    const Case cases[] = {
        {100, 2.0, 2.0833333333333335}, // floor 50, n 48
        {64, 1.26, 1.3333333333333333}, // floor 50, n 48
        {6, 1.0, 1.5},                  // floor 6, n 4
        {4, 1.0, 2.0},                  // floor 4, n 2
        {3, 1.0, 3.0},                  // floor 3, n 1 after clamping
        {10, 58.5, 10.0},               // floor 0, n 1 after clamping
    };
    for (const Case& c : cases) {
        // Compared exactly, with no tolerance, so a change in the order of the arithmetic that
        // alters the last bit shows up here.
        EXPECT_EQ(_ResamplingAdjustment(c.d, c.a), c.factor) << "d " << c.d << ", a " << c.a;
    }
}

// ---------------------------------------------------------------------------------------------

TEST(ExtractTransformFromGrid, ReleasesEveryReferenceOnEveryPath)
{
    // OpenVDB creates a transform's map from the type name stored in the file, so the test's own
    // map type has to be registered before the grid is read back.
    NoAffineMap::Register();
    TempDir dir;
    openvdb::FloatGrid::Ptr noAffine =
        MakeGrid<openvdb::FloatGrid>("noAffine", {{Coord(1, 2, 3), 1.0f}});
    noAffine->setTransform(NoAffineMap::NewTransform());
    WriteVdb(dir.path("noAffine.vdb"), {noAffine});
    openvdb::io::File file(dir.path("noAffine.vdb").string());
    file.open();
    const openvdb::GridBase::Ptr readBack = file.readGrid("noAffine");
    file.close();

    openvdb::FloatGrid::Ptr affine = openvdb::FloatGrid::create();
    affine->setTransform(Transform::createLinearTransform(0.5));
    affine->transform().postTranslate(Vec3d(1.0, 2.0, 3.0));
    openvdb::FloatGrid::Ptr frustum = openvdb::FloatGrid::create();
    frustum->setTransform(
        Transform::createFrustumTransform(openvdb::BBoxd(Vec3d(0.0), Vec3d(7.0)), 0.5, 2.0));

    // `lines` lists the `line` value of each warning that must be posted, in order. An empty list
    // also means that the grid's own matrix is expected; otherwise the result must be the
    // identity.
    struct Case {
        const char* name;
        openvdb::GridBase::Ptr grid;
        std::vector<int64_t> lines;
    };
    const Case cases[] = {
        {"affine", affine, {}},
        {"frustum", frustum, {148}},
        {"linear without affine form", readBack, {161}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The transform and its map are counted through temporary pointers that hold a share
        // themselves. The counts after the call are taken in the same way, so that extra share
        // cancels out and only a leaked one makes a difference.
        const long gridUses = c.grid.use_count();
        const long transformUses = c.grid->constTransformPtr().use_count();
        const long mapUses = c.grid->constTransform().baseMap().use_count();
        WarningCapture warnings;
        const EzMatrix4d matrix = _ExtractTransformFromGrid(c.grid);
        std::vector<int64_t> lines;
        for (const PostedWarning& warning : warnings.warnings()) {
            lines.push_back(warning.line);
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(c.grid.use_count(), gridUses);
        EXPECT_EQ(c.grid->constTransformPtr().use_count(), transformUses);
        EXPECT_EQ(c.grid->constTransform().baseMap().use_count(), mapUses);
        // A grid without an affine form still yields a usable matrix, the identity, along with its
        // warning, and no exception.
        if (c.lines.empty()) {
            ExpectMatrixEq(GridMatrix(*c.grid), matrix);
        } else {
            EzMatrix4d identity;
            identity.SetDiagonal(1.0);
            ExpectMatrixEq(identity, matrix);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The typed holders' factory and GetResampled, for each of the four grid types.

template <class GridType> class TypedHolder : public ::testing::Test {
};
// Gives the typed tests readable names taken from the value type, such as TypedHolder/vec3s, in
// place of GoogleTest's default running index, which is the argument ignored here.
struct GridTypeNames {
    template <class GridType> static std::string GetName(int)
    {
        return openvdb::typeNameAsString<typename GridType::ValueType>();
    }
};
using GridTypes = ::testing::Types<openvdb::FloatGrid, openvdb::DoubleGrid, openvdb::Vec3SGrid,
                                   openvdb::Vec3DGrid>;
TYPED_TEST_SUITE(TypedHolder, GridTypes, GridTypeNames);

// Counts the shares before, during and after the holder's life: 1, 2, then 1 again.
TYPED_TEST(TypedHolder, HolderAddsExactlyOneShare)
{
    using GridType = TypeParam;
    const openvdb::GridBase::Ptr grid = ResamplingSource<GridType>();
    ASSERT_EQ(grid.use_count(), 1);
    {
        // New returns a raw pointer that the caller owns. The unique_ptr deletes it through the
        // base class at the end of the inner block, which is what the last count depends on.
        const std::unique_ptr<_GridHolderBase> holder(_GridHolder<GridType>::New(grid));
        ASSERT_TRUE(holder);
        EXPECT_EQ(grid.use_count(), 2);
        EXPECT_EQ(HeldGrid<GridType>(*holder).get(), grid.get());
        // Asking for the transform borrows a share only for the call.
        holder->GetGridTransform();
        EXPECT_EQ(grid.use_count(), 2);
    }
    EXPECT_EQ(grid.use_count(), 1);
}

TYPED_TEST(TypedHolder, ResultIsANewHolderOfTheSameTypeAndTexel)
{
    using GridType = TypeParam;
    const typename GridType::Ptr grid = ResamplingSource<GridType>();
    const std::unique_ptr<_GridHolderBase> holder(_GridHolder<GridType>::New(grid));
    const EzMatrix4d scaled = ScaledOnTheLeft(1.5, holder->GetGridTransform());
    const std::unique_ptr<_GridHolderBase> resampled(holder->GetResampled(scaled));
    ASSERT_TRUE(resampled);
    EXPECT_NE(resampled.get(), holder.get());
    EXPECT_TRUE(dynamic_cast<_GridHolder<GridType>*>(resampled.get()));
    // The two byte counts start out different, so the comparison below cannot pass when neither
    // call writes its output.
    int bytes = -1, resampledBytes = -2;
    KelFormat format = KelFormatUnset, resampledFormat = KelFormatUnset;
    holder->GetMetadata(&bytes, &format);
    resampled->GetMetadata(&resampledBytes, &resampledFormat);
    EXPECT_EQ(resampledBytes, bytes);
    EXPECT_EQ(resampledFormat, format);
    // Ties the size to the value type as well, since two equal but wrong sizes would pass the
    // check above: 4, 8, 12 and 24 bytes for the four grid types.
    EXPECT_EQ(resampledBytes, int(sizeof(typename GridType::ValueType)));
    // The new holder holds the only share of its grid.
    EXPECT_EQ(HeldGrid<GridType>(*resampled).use_count(), 1);
    EXPECT_NE(HeldGrid<GridType>(*resampled).get(), grid.get());
}

// Records the state of the held grid after the holder is made, then checks that resampling, and
// deleting the result, changes none of it.
TYPED_TEST(TypedHolder, HeldHolderKeepsBoxValuesTransformAndShares)
{
    using GridType = TypeParam;
    using ValueType = typename GridType::ValueType;
    const typename GridType::Ptr grid = ResamplingSource<GridType>();
    const std::unique_ptr<_GridHolderBase> holder(_GridHolder<GridType>::New(grid));
    const CoordBBox box = holder->_treeBoundingBox;
    const auto values = ActiveValues(*grid);
    const Transform::ConstPtr transform = grid->constTransformPtr();
    // Comparing the address catches a transform that was replaced; comparing with this copy
    // catches one that was modified in place. `transform` keeps its own share, so the address
    // cannot be reused by a new object meanwhile.
    const Transform transformCopy = *transform;
    const long uses = grid.use_count();
    const EzMatrix4d matrix = holder->GetGridTransform();

    // Factor 1.0 gives the grid's own matrix, where the tree is copied, and 1.5 gives one that
    // needs real resampling, so both paths are covered.
    for (const double f : {1.0, 1.5}) {
        SCOPED_TRACE(f);
        delete holder->GetResampled(ScaledOnTheLeft(f, matrix));
        EXPECT_EQ(holder->_treeBoundingBox, box);
        EXPECT_EQ(ActiveValues(*grid), values);
        EXPECT_EQ(grid->constTransformPtr().get(), transform.get());
        EXPECT_TRUE(grid->constTransform() == transformCopy);
        EXPECT_EQ(grid.use_count(), uses);
        EXPECT_EQ(grid->background(), NonZeroBackground<ValueType>());
        EXPECT_EQ(grid->getName(), "source");
    }
}

// All values are compared exactly here, unlike in the scaled tests, because a copied tree involves
// no interpolation.
TYPED_TEST(TypedHolder, OwnMatrixGivesBackTheValuesAndTheBox)
{
    using GridType = TypeParam;
    const typename GridType::Ptr grid = ResamplingSource<GridType>();
    const std::unique_ptr<_GridHolderBase> holder(_GridHolder<GridType>::New(grid));
    const std::unique_ptr<_GridHolderBase> resampled(
        holder->GetResampled(holder->GetGridTransform()));
    EXPECT_EQ(resampled->_treeBoundingBox, holder->_treeBoundingBox);
    const GridType& copy = *HeldGrid<GridType>(*resampled);
    EXPECT_EQ(ActiveValues(copy), ActiveValues(*grid));
    // Inactive voxels too: the tree is copied.
    const CoordBBox around(holder->_treeBoundingBox.min().offsetBy(-2),
                           holder->_treeBoundingBox.max().offsetBy(2));
    // The margin of two voxels takes in the background around the active box, 16 x 14 x 14 voxels
    // in all. ASSERT stops at the first difference, which keeps a wholesale failure from printing
    // thousands of messages.
    for (auto ijk = around.begin(); ijk; ++ijk) {
        ASSERT_EQ(copy.tree().getValue(*ijk), grid->tree().getValue(*ijk)) << *ijk;
    }
    ExpectMatrixEq(holder->GetGridTransform(), resampled->GetGridTransform());
}

TYPED_TEST(TypedHolder, ScaledMatrixSamplesTheSourceAtScaledIndices)
{
    using GridType = TypeParam;
    const typename GridType::Ptr grid = ResamplingSource<GridType>();
    const std::unique_ptr<_GridHolderBase> holder(_GridHolder<GridType>::New(grid));
    // Below 2, where OpenVDB samples the source once per new voxel, without halving it first.
    for (const double f : {1.5, 20.0 / 11.0}) {
        SCOPED_TRACE(f);
        const EzMatrix4d scaled = ScaledOnTheLeft(f, holder->GetGridTransform());
        const std::unique_ptr<_GridHolderBase> resampled(holder->GetResampled(scaled));
        const GridType& result = *HeldGrid<GridType>(*resampled);
        // The new grid carries the matrix it was given.
        const Mat4d carried = result.transform().baseMap()->getAffineMap()->getMat4();
        // Both matrices store their 16 elements row by row, so equal positions are compared. The
        // check allows a few units in the last place, since the values have passed through
        // OpenVDB's transform.
        for (int n = 0; n < 16; ++n) {
            EXPECT_DOUBLE_EQ(carried.asPointer()[n], scaled.data()[n]) << "element " << n;
        }
        const CoordBBox box = resampled->_treeBoundingBox;
        // With an empty box the voxel comparison at the end would visit nothing and pass, so the
        // test has to stop here.
        ASSERT_FALSE(box.empty());
        EXPECT_EQ(box, result.evalActiveVoxelBoundingBox());
        // Roughly the source box divided by f, widened by the sampler's reach.
        const CoordBBox source = holder->_treeBoundingBox;
        for (int axis = 0; axis < 3; ++axis) {
            // On x, the source box runs from -3 to 8. For f = 1.5 the new minimum may not be below
            // floor(-2) - 1 = -3, and the new maximum may not be above ceil(5.33) + 1 = 7.
            EXPECT_GE(box.min()[axis], int(std::floor(source.min()[axis] / f)) - 1)
                << "axis " << axis;
            EXPECT_LE(box.max()[axis], int(std::ceil(source.max()[axis] / f)) + 1)
                << "axis " << axis;
        }
        ExpectBoxSampled(*grid, f, result, box);
    }
}

TYPED_TEST(TypedHolder, NewGridHasNoNameClassOrMetadataAndTheSourceBackground)
{
    using GridType = TypeParam;
    using ValueType = typename GridType::ValueType;
    const typename GridType::Ptr grid = ResamplingSource<GridType>();
    const std::unique_ptr<_GridHolderBase> holder(_GridHolder<GridType>::New(grid));
    for (const double f : {1.0, 1.5}) {
        SCOPED_TRACE(f);
        const std::unique_ptr<_GridHolderBase> resampled(
            holder->GetResampled(ScaledOnTheLeft(f, holder->GetGridTransform())));
        const GridType& result = *HeldGrid<GridType>(*resampled);
        EXPECT_EQ(result.getName(), "");
        EXPECT_EQ(result.getGridClass(), openvdb::GRID_UNKNOWN);
        // OpenVDB keeps a grid's name and class as metadata entries too, so a count of zero rules
        // out all three entries set on the source, including "author".
        EXPECT_EQ(result.metaCount(), 0u);
        EXPECT_EQ(result.background(), NonZeroBackground<ValueType>());
    }
}

// Nothing may be cached or shared between calls: each caller owns and deletes its result, so
// returning one holder twice would lead to a double deletion.
TYPED_TEST(TypedHolder, TwoCallsGiveTwoHoldersOverTwoGrids)
{
    using GridType = TypeParam;
    const typename GridType::Ptr grid = ResamplingSource<GridType>();
    const std::unique_ptr<_GridHolderBase> holder(_GridHolder<GridType>::New(grid));
    const EzMatrix4d scaled = ScaledOnTheLeft(1.5, holder->GetGridTransform());
    const std::unique_ptr<_GridHolderBase> first(holder->GetResampled(scaled));
    const std::unique_ptr<_GridHolderBase> second(holder->GetResampled(scaled));
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(HeldGrid<GridType>(*first).get(), HeldGrid<GridType>(*second).get());
    EXPECT_EQ(first->_treeBoundingBox, second->_treeBoundingBox);
}

// After each refused matrix, the holder must have given back any share it took and must still
// work.
TYPED_TEST(TypedHolder, MatrixThatIsNotAnAffineTransformRaisesArithmeticError)
{
    using GridType = TypeParam;
    using ValueType = typename GridType::ValueType;
    const typename GridType::Ptr grid = ResamplingSource<GridType>();
    const std::unique_ptr<_GridHolderBase> holder(_GridHolder<GridType>::New(grid));
    const EzMatrix4d matrix = holder->GetGridTransform();
    const long uses = grid.use_count();
    struct Case {
        const char* name;
        EzMatrix4d matrix;
    };
    // In the first case w varies with x, in the second it is constant but not 1, so neither matrix
    // has an affine last column. The third keeps the column (0, 0, 0, 1), but a factor of 0 clears
    // the first three rows, so the matrix has no inverse.
    const Case cases[] = {
        {"projective x", WithLastColumn(matrix, 0.5, 0.0, 0.0, 1.0)},
        {"w of 2", WithLastColumn(matrix, 0.0, 0.0, 0.0, 2.0)},
        {"affine but singular", ScaledOnTheLeft(0.0, matrix)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A throwing call leaves the assignment undone, so the pointer must still be null
        // afterwards.
        _GridHolderBase* resampled = nullptr;
        EXPECT_THROW(resampled = holder->GetResampled(c.matrix), openvdb::ArithmeticError);
        EXPECT_EQ(resampled, nullptr);
        EXPECT_EQ(grid.use_count(), uses);
        // Still usable: its matrix, a resample and a dense copy.
        ExpectMatrixEq(matrix, holder->GetGridTransform());
        const std::unique_ptr<_GridHolderBase> again(holder->GetResampled(matrix));
        EXPECT_EQ(again->_treeBoundingBox, holder->_treeBoundingBox);
        const std::unique_ptr<KelOpenVDB_TextureData_DenseGridHolderBase> dense(holder->GetDense());
        ASSERT_TRUE(dense);
        // The dense buffer begins at the minimum corner of the box, so its first element must
        // equal the source voxel (-3, 0, 2).
        const ValueType first = *static_cast<const ValueType*>(dense->GetData());
        EXPECT_EQ(first, grid->tree().getValue(holder->_treeBoundingBox.min()));
    }
}

// ---------------------------------------------------------------------------------------------

TEST(GridHolderNew, RefusesAnotherGridTypeAndNoGrid)
{
    // An integer grid matches none of the four supported types. Each typed factory must answer
    // with null and keep no share, which the count after the four calls confirms.
    const openvdb::GridBase::Ptr ints = MakeGrid<openvdb::Int32Grid>("ints", {{Coord(1, 2, 3), 7}});
    const long uses = ints.use_count();
    EXPECT_EQ(_GridHolder<openvdb::FloatGrid>::New(ints), nullptr);
    EXPECT_EQ(_GridHolder<openvdb::DoubleGrid>::New(ints), nullptr);
    EXPECT_EQ(_GridHolder<openvdb::Vec3SGrid>::New(ints), nullptr);
    EXPECT_EQ(_GridHolder<openvdb::Vec3DGrid>::New(ints), nullptr);
    EXPECT_EQ(ints.use_count(), uses);
    EXPECT_EQ(_GridHolder<openvdb::FloatGrid>::New(nullptr), nullptr);
}

// The holder's debug message is printed after the holder is made; a sink that throws must not
// strand it with its share of the grid.
TEST(GridHolderNew, ReleasesTheHolderWhenItsDebugMessageThrows)
{
    // The debug switch and the output sink are global to the program, so both are saved here and
    // put back at the end; otherwise later tests would run with a sink that throws.
    UbDebug::_Node& node =
        UbDebug::_Data<KELOPENVDB_DEBUG_TEXTURE__DebugCodes>::nodes[KELOPENVDB_DEBUG_TEXTURE];
    const int32_t state = node.state;
    node.state = UbDebug::_on;
    const UbDebug::OutputSink previous = UbDebug::SetOutputSink(
        [](const std::string&) { throw std::runtime_error("sink is full"); });

    const openvdb::GridBase::Ptr doubles =
        MakeGrid<openvdb::DoubleGrid>("doubles", {{Coord(1, 2, 3), 0.5}});
    const long uses = doubles.use_count();
    EXPECT_THROW(_GridHolderBase::New(doubles), std::runtime_error);
    // With the exception, the caller never receives a pointer it could delete, so an unchanged
    // count is the evidence that the holder was destroyed.
    EXPECT_EQ(doubles.use_count(), uses);

    // EXPECT_THROW and EXPECT_EQ carry on after a failure, so a failed check above does not skip
    // this restoring.
    UbDebug::SetOutputSink(previous);
    node.state = state;
}

// ---------------------------------------------------------------------------------------------
// Level sets: OpenVDB rebuilds a float level set on the new transform, and sends a vector grid
// classed as a level set through its general resampler.

TEST(LevelSetResampling, FloatLevelSetIsRebuiltOnTheNewTransform)
{
    const float radius = 5.0f;
    const openvdb::Vec3f center(0.3f, 0.1f, -0.2f);
    const openvdb::FloatGrid::Ptr sphere =
        openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(radius, center, /*voxelSize=*/0.5f,
                                                                 /*halfWidth=*/3.0f);
    ASSERT_EQ(sphere->getGridClass(), openvdb::GRID_LEVEL_SET);
    // The background of a level set is its half width in world units: 3 voxels x 0.5 = 1.5.
    ASSERT_FLOAT_EQ(sphere->background(), 1.5f);
    const std::unique_ptr<_GridHolderBase> holder(_GridHolder<openvdb::FloatGrid>::New(sphere));
    const double f = 1.5;
    const std::unique_ptr<_GridHolderBase> resampled(
        holder->GetResampled(ScaledOnTheLeft(f, holder->GetGridTransform())));
    const openvdb::FloatGrid& result = *HeldGrid<openvdb::FloatGrid>(*resampled);

    // The rebuild keeps the band three voxels wide in the new voxels (3 x 0.75), where the
    // general resampler would have kept the source's background of 1.5. OpenVDB 10 leaves the
    // new grid unclassed.
    EXPECT_FLOAT_EQ(result.background(), 2.25f);
    EXPECT_EQ(result.getGridClass(), openvdb::GRID_UNKNOWN);
    EXPECT_EQ(result.getName(), "");
    ASSERT_GT(result.activeVoxelCount(), 0u);
    // A signed distance to the same sphere, in world units, on the new voxels.
    size_t nearSurface = 0;
    // The new voxel size is 0.5 x 1.5 = 0.75. Every active value must stay within the band, but
    // only voxels less than one new voxel from the surface are compared with the exact distance to
    // the sphere.
    for (auto it = result.tree().cbeginValueOn(); it; ++it) {
        const Vec3d world = result.indexToWorld(it.getCoord());
        const double distance = (world - Vec3d(center)).length() - radius;
        EXPECT_LE(std::fabs(*it), 2.25f) << it.getCoord();
        if (std::fabs(distance) < 0.75) {
            ++nearSurface;
            EXPECT_NEAR(*it, distance, 0.1) << it.getCoord();
        }
    }
    // Guards against a loop that compared next to nothing. A shell 0.75 to either side of a sphere
    // of radius 5 holds roughly 1100 voxels of this size, so 100 is a loose lower limit.
    EXPECT_GT(nearSurface, 100u);
    // Outside the band, the rebuilt signs: inside negative, outside positive.
    EXPECT_FLOAT_EQ(
        result.tree().getValue(result.transform().worldToIndexCellCentered(Vec3d(center))), -2.25f);
    // Index 100 lies at world x = 75, far outside the sphere, while the centre checked above is 5
    // units inside the surface, beyond the band's 2.25.
    EXPECT_FLOAT_EQ(result.tree().getValue(Coord(100, 0, 0)), 2.25f);
}

TEST(LevelSetResampling, VectorGridClassedAsLevelSetTakesTheGeneralResampler)
{
    openvdb::Vec3SGrid::Ptr grid = ResamplingSource<openvdb::Vec3SGrid>();
    // The fixture is classed as a fog volume, so the class is changed before the holder is made;
    // the voxel values stay the same and are not distances.
    grid->setGridClass(openvdb::GRID_LEVEL_SET);
    const std::unique_ptr<_GridHolderBase> holder(_GridHolder<openvdb::Vec3SGrid>::New(grid));
    const EzMatrix4d matrix = holder->GetGridTransform();

    // On its own matrix the tree is copied, as for every grid.
    {
        const std::unique_ptr<_GridHolderBase> copied(holder->GetResampled(matrix));
        const openvdb::Vec3SGrid& copy = *HeldGrid<openvdb::Vec3SGrid>(*copied);
        EXPECT_EQ(ActiveValues(copy), ActiveValues(*grid));
        EXPECT_EQ(copy.background(), grid->background());
    }
    // On any other matrix, the level-set rebuild refuses vectors and OpenVDB falls back to the
    // general resampler, which ends a level set with a flood fill of the signs; for vectors that
    // raises TypeError out of GetResampled.
    const long uses = grid.use_count();
    // A plain try block, because the message has to be examined too: TypeError alone would not
    // show that the flood fill was the step that raised it. Should the call return after all, the
    // delete frees its result before the failure is recorded.
    try {
        delete holder->GetResampled(ScaledOnTheLeft(1.5, matrix));
        ADD_FAILURE() << "GetResampled returned";
    } catch (const openvdb::TypeError& error) {
        EXPECT_NE(std::string(error.what()).find("signedFloodFill"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(grid.use_count(), uses);
    EXPECT_EQ(grid->getGridClass(), openvdb::GRID_LEVEL_SET);
    // The held grid can still be copied densely after the failed resampling.
    const std::unique_ptr<KelOpenVDB_TextureData_DenseGridHolderBase> dense(holder->GetDense());
    EXPECT_TRUE(dense);
}

// ---------------------------------------------------------------------------------------------

TEST(DenseGridHolderNew, RefusesAnEmptyBoxWithNull)
{
    const openvdb::FloatGrid::Ptr grid =
        MakeGrid<openvdb::FloatGrid>("one", {{Coord(0, 0, 0), 1.0f}});
    // The grid does hold an active voxel, so the refusal can come only from the box. In the first
    // case x and y are valid and z runs from 5 to 4, which shows that one inverted axis is enough.
    struct Case {
        const char* name;
        CoordBBox box;
    };
    const Case cases[] = {
        {"z alone inverted", CoordBBox(Coord(0, 0, 5), Coord(3, 3, 4))},
        {"OpenVDB's empty box", CoordBBox()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_DenseGridHolder<openvdb::FloatGrid>::New(grid, c.box), nullptr);
    }
}

TEST(DenseGridHolderNew, RefusesABoxTooLargeForAnyArrayBeforeAllocating)
{
    const openvdb::FloatGrid::Ptr grid =
        MakeGrid<openvdb::FloatGrid>("one", {{Coord(0, 0, 0), 1.0f}});
    struct Case {
        const char* name;
        CoordBBox box;
    };
    // The first box is 2147483649 voxels long on x, two more than INT_MAX, though its total bytes
    // would fit in 64 bits. In the second each axis is exactly INT_MAX voxels, which fits an int,
    // but the product is close to 2^93. In the third each axis has 2^32 voxels, so even the
    // subtraction max - min overflows an int.
    const Case cases[] = {
        {"x longer than INT_MAX voxels",
         CoordBBox(Coord(-1073741824, 0, 0), Coord(1073741824, 0, 0))},
        {"bytes beyond every size", CoordBBox(Coord(0), Coord(INT_MAX - 1))},
        {"the whole index space", CoordBBox(Coord(INT_MIN), Coord(INT_MAX))},
    };
    // The copy's memory tags begin only once the array is allocated.
    const bool tagging = UbMallocTag::_doTagging;
    UbMallocTag::_doTagging = true;
    std::vector<std::string> tags;
    // The observer holds a reference to the local `tags`, so the previous observer has to be put
    // back before this test returns.
    const UbMallocTag::Observer previous =
        UbMallocTag::SetObserver([&tags](bool begin, const std::string& name) {
            if (begin) {
                tags.push_back(name);
            }
        });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A length_error and not a bad_alloc: the size must be refused by calculation, not by an
        // allocation that was tried and failed.
        EXPECT_THROW(_DenseGridHolder<openvdb::FloatGrid>::New(grid, c.box), std::length_error);
    }
    UbMallocTag::SetObserver(previous);
    UbMallocTag::_doTagging = tagging;
    // No tag began during any of the three calls, so none of them got as far as the copy.
    EXPECT_TRUE(tags.empty());
}

} // namespace
} // namespace plat::test
