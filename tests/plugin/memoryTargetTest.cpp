// The memory-target rule of Read end to end: the factor seen in the debug output and
// carried exactly by the bounding box's matrix (diag(f, f, f, 1) x the grid matrix), and the
// resampled buffer compared with OpenVDB's own resampling onto that matrix.
#include "tests/util/capture.h"
#include "tests/util/fogGrids.h"
#include "tests/util/plugin.h"
#include "tests/util/textureChecks.h"
#include "tests/util/vdbFiles.h"

#include <openvdb/tools/GridTransformer.h>
#include <openvdb/tools/Interpolation.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace plat::test {
namespace {

namespace fs = std::filesystem;
using openvdb::Coord;
using openvdb::CoordBBox;

// What one Read with a target printed and gave.
struct TargetRead {
    KelFieldTextureDataSharedPtr data;
    bool result;
    std::vector<std::string> messages;
    std::string path;
};

template <class GridType>
TargetRead ReadWithTarget(const TempDir& dir, const typename GridType::Ptr& grid, unsigned long target)
{
    grid->setName("density");
    const fs::path path = dir.path("fog.vdb");
    WriteVdb(path, {grid});
    TargetRead read{NewTextureData(path.string(), "density", target), false, {}, path.string()};
    WarningCapture warnings;
    DebugCapture debug;
    read.result = read.data->Read();
    read.messages = debug.messages();
    EXPECT_TRUE(warnings.warnings().empty());
    return read;
}

std::string Line(const std::string& text)
{
    return "[VdbTextureData] " + text;
}

// The debug lines a read prints, in order. With a factor, the two lines of the memory-target
// rule come between the native and the resized dimensions.
std::vector<std::string> ExpectedMessages(const TargetRead& read, const std::string& holding,
                                          const std::string& native,
                                          const std::optional<std::pair<std::string, std::string>>& factors,
                                          size_t bytesPerTexel, unsigned long target, bool exceeded)
{
    const KelFieldTextureData& data = *read.data;
    std::vector<std::string> lines = {Line("Path: " + read.path + " GridName: density\n"),
                                      Line("Grid is holding " + holding + "\n"),
                                      Line("Native dimensions " + native + "\n")};
    if (factors) {
        lines.push_back(Line("Approximate scaling factor " + factors->first + "\n"));
        lines.push_back(Line("Scaling by factor " + factors->second + "\n"));
    }
    const size_t size = size_t(data.ResizedWidth()) * size_t(data.ResizedHeight()) *
                        size_t(data.ResizedDepth()) * bytesPerTexel;
    lines.push_back(Line("Resized dimensions " + std::to_string(data.ResizedWidth()) + " x " +
                         std::to_string(data.ResizedHeight()) + " x " +
                         std::to_string(data.ResizedDepth()) + " (size: " + std::to_string(size) +
                         ", target: " + std::to_string(target) + ")\n"));
    EXPECT_EQ(exceeded, target != 0 && size > target) << "the fixture's own expectation";
    lines.push_back(Line(exceeded ? "WARNING: the target memory was EXCEEDED" : "Target memory was met."));
    return lines;
}

// OpenVDB's own box-sampler resampling of `grid` onto the platform matrix `matrix`.
template <class GridType>
typename GridType::Ptr ReferenceResample(const GridType& grid, const EzMatrix4d& matrix)
{
    typename GridType::Ptr out = GridType::create(openvdb::zeroVal<typename GridType::ValueType>());
    openvdb::math::Mat4d mat;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            mat(row, column) = matrix(row, column);
        }
    }
    out->setTransform(openvdb::math::Transform::createLinearTransform(mat));
    openvdb::tools::resampleToMatch<openvdb::tools::BoxSampler>(grid, *out);
    return out;
}

// After a down-sampling read with factor f: the matrix is diag(f, f, f, 1) x the grid matrix,
// and the buffer is OpenVDB's resample onto it, over the resampled grid's active box.
template <class GridType>
void ExpectDownSampled(const TargetRead& read, const GridType& grid, double f)
{
    ASSERT_TRUE(read.result);
    const EzMatrix4d expected = ScaledOnTheLeft(f, GridMatrix(grid));
    ExpectMatrixEq(expected, read.data->GetBoundingBox().GetMatrix());
    const typename GridType::Ptr reference = ReferenceResample(grid, expected);
    const CoordBBox box = reference->evalActiveVoxelBoundingBox();
    ExpectRangeEq(box, read.data->GetBoundingBox().GetRange());
    ExpectTexelsMatchGrid(*read.data, *reference, box);
}

using FloatGrid = openvdb::FloatGrid;

FloatGrid::Ptr FogCube(int n)
{
    return MakeFogBox<FloatGrid>("density", CoordBBox(Coord(0), Coord(n - 1)), 1.0f);
}

// Float fog boxes read against a target below their size: the two debug lines of the rule, the
// factor on the matrix (bit for bit) and OpenVDB's resample in the buffer. The adjustment rows
// with a = 1.0 exactly need a size just above a target above 2^53, which no dense buffer can
// follow; they are shown on _ResamplingAdjustment itself elsewhere.
TEST(MemoryTarget, DownSamplesByTheFactorOfTheRule)
{
    struct Case {
        const char* name;
        Coord max;
        unsigned long target;
        const char* native;
        std::pair<std::string, std::string> factors;
        bool exceeded;
        double factor;
    };
    const Case cases[] = {
        // 4,000,000 bytes against 3,999,999: a just above 1, floor(100 / a) = 99, n = 97.
        {"cube 100, one byte less than its size", Coord(99), 3999999, "100 x 100 x 100",
         {"1.000000", "1.030928"}, false, 100.0 / 97.0},
        // Ratio 8, a = 2, each axis 256 / 126.
        {"cube 256, an eighth", Coord(255), 8388608, "256 x 256 x 256",
         {"2.000000", "2.031746"}, false, 256.0 / 126.0},
        // 1000 x 1000 x 2 floats (8,000,000 bytes) against 80,000: a = cbrt(100),
        // fx = fy = 1000 / 213, fz = 2: f = 2, and the result stays far above the target.
        {"thin slab held back by its depth", Coord(999, 999, 1), 80000, "1000 x 1000 x 2",
         {"4.641589", "2.000000"}, true, 2.0},
        // a = cbrt(4000) = 15.874..., every axis gives 10.
        {"cube 10, a target of one byte", Coord(9), 1, "10 x 10 x 10",
         {"15.874011", "10.000000"}, true, 10.0},
        // Adjustment row (100, 2.0): 100^3 floats against an eighth, floor(100 / 2) = 50, n = 48.
        {"cube 100, an eighth", Coord(99), 500000, "100 x 100 x 100",
         {"2.000000", "2.083333"}, false, 2.0833333333333335},
        // Adjustment row (64, about 1.26): 64^3 floats against a half, a = cbrt(2),
        // floor(64 / a) = 50, n = 48.
        {"cube 64, a half", Coord(63), 524288, "64 x 64 x 64",
         {"1.259921", "1.333333"}, false, 1.3333333333333333},
        // Adjustment row (10, about 58.5): 10 x 1000 x 1000 floats against 200 bytes,
        // a = cbrt(200,000) = 58.48..., floor(10 / a) = 0, so n = 1 and the x axis gives 10, less
        // than the 1000 / 15 of the other two.
        {"10 x 1000 x 1000 against 200 bytes", Coord(9, 999, 999), 200, "10 x 1000 x 1000",
         {"58.480355", "10.000000"}, true, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FloatGrid::Ptr grid = MakeFogBox<FloatGrid>("density", CoordBBox(Coord(0), c.max), 1.0f);
        const TargetRead read = ReadWithTarget<FloatGrid>(dir, grid, c.target);
        EXPECT_EQ(read.messages,
                  ExpectedMessages(read, "floats", c.native, c.factors, 4, c.target, c.exceeded));
        EXPECT_EQ(read.data->GetBoundingBox().GetMatrix()(0, 0), c.factor);
        ExpectDownSampled(read, *grid, c.factor);
    }
}

TEST(MemoryTarget, TargetZeroNeverDownSamples)
{
    TempDir dir;
    FloatGrid::Ptr grid = FogCube(100);
    const TargetRead read = ReadWithTarget<FloatGrid>(dir, grid, 0);
    ASSERT_TRUE(read.result);
    EXPECT_EQ(read.messages,
              ExpectedMessages(read, "floats", "100 x 100 x 100", std::nullopt, 4, 0, false));
    EXPECT_EQ(read.messages.back(), "[VdbTextureData] Target memory was met.");
    ExpectMatrixEq(GridMatrix(*grid), read.data->GetBoundingBox().GetMatrix());
    ExpectTexelsMatchGrid(*read.data, *grid, CoordBBox(Coord(0), Coord(99)));
}

TEST(MemoryTarget, EqualSizeDoesNotDownSampleOneByteLessDoes)
{
    TempDir dir;
    FloatGrid::Ptr grid = FogCube(10);
    {
        const TargetRead read = ReadWithTarget<FloatGrid>(dir, grid, 4000);
        ASSERT_TRUE(read.result);
        EXPECT_EQ(read.messages,
                  ExpectedMessages(read, "floats", "10 x 10 x 10", std::nullopt, 4, 4000, false));
        EXPECT_EQ(read.data->ResizedWidth(), 10);
        ExpectMatrixEq(GridMatrix(*grid), read.data->GetBoundingBox().GetMatrix());
        ExpectTexelsMatchGrid(*read.data, *grid, CoordBBox(Coord(0), Coord(9)));
    }
    {
        // a = cbrt(4000 / 3999), floor(10 / a) = 9, n = 7.
        const TargetRead read = ReadWithTarget<FloatGrid>(dir, grid, 3999);
        EXPECT_EQ(read.messages, ExpectedMessages(read, "floats", "10 x 10 x 10",
                                                  std::make_pair("1.000083", "1.428571"), 4, 3999, false));
        EXPECT_EQ(read.data->GetBoundingBox().GetMatrix()(0, 0), 10.0 / 7.0);
        ExpectDownSampled(read, *grid, 10.0 / 7.0);
    }
}

TEST(MemoryTarget, SizeCountsTheBytesPerTexel)
{
    // 10^3 vectors of doubles take 24,000 bytes: that size is met, one byte less is not.
    TempDir dir;
    openvdb::Vec3DGrid::Ptr grid = MakeFogBox<openvdb::Vec3DGrid>(
        "density", CoordBBox(Coord(0), Coord(9)), openvdb::Vec3d(1.0, -2.0, 0.5));
    {
        const TargetRead read = ReadWithTarget<openvdb::Vec3DGrid>(dir, grid, 24000);
        ASSERT_TRUE(read.result);
        EXPECT_EQ(read.messages, ExpectedMessages(read, "double vectors", "10 x 10 x 10",
                                                  std::nullopt, 24, 24000, false));
    }
    {
        const TargetRead read = ReadWithTarget<openvdb::Vec3DGrid>(dir, grid, 23999);
        EXPECT_EQ(read.messages, ExpectedMessages(read, "double vectors", "10 x 10 x 10",
                                                  std::make_pair("1.000014", "1.428571"), 24, 23999, false));
        EXPECT_EQ(read.data->GetFormat(), KelFormatFloat64Vec3);
        ExpectDownSampled(read, *grid, 10.0 / 7.0);
    }
}

TEST(MemoryTarget, FactorScalesAGeneralGridMatrixOnTheLeft)
{
    // A rotated, scaled and translated grid: every element of the first three rows is multiplied
    // by f, the translation row stays.
    TempDir dir;
    FloatGrid::Ptr grid = FogCube(10);
    openvdb::math::Transform::Ptr transform = openvdb::math::Transform::createLinearTransform(0.5);
    transform->postRotate(0.3, openvdb::math::Z_AXIS);
    transform->postRotate(-0.7, openvdb::math::X_AXIS);
    transform->postTranslate(openvdb::Vec3d(3.0, -1.0, 2.25));
    grid->setTransform(transform);
    const TargetRead read = ReadWithTarget<FloatGrid>(dir, grid, 1);
    ASSERT_TRUE(read.result);
    EXPECT_EQ(read.messages[4], "[VdbTextureData] Scaling by factor 10.000000\n");
    const EzMatrix4d gridMatrix = GridMatrix(*grid);
    const EzMatrix4d& matrix = read.data->GetBoundingBox().GetMatrix();
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(matrix(row, column), 10.0 * gridMatrix(row, column)) << row << ", " << column;
        }
        EXPECT_EQ(matrix(3, column), gridMatrix(3, column)) << "translation row, column " << column;
    }
    EXPECT_EQ(matrix(3, 0), 3.0);
    EXPECT_EQ(matrix(3, 1), -1.0);
    EXPECT_EQ(matrix(3, 2), 2.25);
    ExpectDownSampled(read, *grid, 10.0);
}

TEST(MemoryTarget, EmptyGridIsNeverDownSampled)
{
    TempDir dir;
    FloatGrid::Ptr grid = FloatGrid::create(1.0f);
    const TargetRead read = ReadWithTarget<FloatGrid>(dir, grid, 1);
    EXPECT_FALSE(read.result);
    EXPECT_EQ(read.messages,
              (std::vector<std::string>{Line("Path: " + read.path + " GridName: density\n"),
                                        Line("Grid is holding floats\n"),
                                        Line("Native dimensions 0 x 0 x 1\n")}));
}

} // namespace
} // namespace plat::test
