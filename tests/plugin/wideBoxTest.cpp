// Active boxes too wide for a dense buffer (issue 3's two mended faults): Read never wraps the
// sizes, refuses such a box with std::length_error before anything is allocated, and does not
// crash, in the sanitized build too. With a non-zero target the grid is resampled first.
#include "tests/util/capture.h"
#include "tests/util/fogGrids.h"
#include "tests/util/plugin.h"
#include "tests/util/textureChecks.h"
#include "tests/util/vdbFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <new>
#include <stdexcept>

namespace plat::test {
namespace {

namespace fs = std::filesystem;
using openvdb::Coord;
using openvdb::CoordBBox;
using openvdb::FloatGrid;

// Two active voxels, at `a` and `b`, in a grid named "wide".
FloatGrid::Ptr TwoVoxels(const Coord& a, const Coord& b)
{
    return MakeGrid<FloatGrid>("wide", {{a, 1.5f}, {b, 2.5f}});
}

// The message of the std::length_error that Read lets out, or a failure.
std::string LengthErrorOf(KelFieldTextureData& data)
{
    try {
        data.Read();
    } catch (const std::length_error& error) {
        return error.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "another exception: " << typeid(error).name() << ": " << error.what();
        return "";
    }
    ADD_FAILURE() << "Read returned without std::length_error";
    return "";
}

class WideBox : public ::testing::Test {
protected:
    fs::path Write(const FloatGrid::Ptr& grid)
    {
        const fs::path path = _dir.path("wide.vdb");
        WriteVdb(path, {grid});
        return path;
    }
    std::string PathLine(const fs::path& path) const
    {
        return "[VdbTextureData] Path: " + path.string() + " GridName: wide\n";
    }

    TempDir _dir;
};

TEST_F(WideBox, LineOverTheWholeIntRangeIsRefused)
{
    // 2^32 voxels along x: OpenVDB's CoordBBox::dim overflows here, the plug-in's count does not.
    const FloatGrid::Ptr grid = TwoVoxels(Coord(INT_MIN, 0, 0), Coord(INT_MAX, 0, 0));
    ASSERT_EQ(grid->evalActiveVoxelBoundingBox(), CoordBBox(Coord(INT_MIN, 0, 0), Coord(INT_MAX, 0, 0)));
    const fs::path path = Write(grid);
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "wide");
    WarningCapture warnings;
    DebugCapture debug;
    EXPECT_EQ(LengthErrorOf(*data),
              "voxel box [-2147483648, 0, 0] -> [2147483647, 0, 0] is too large for a dense buffer");
    EXPECT_TRUE(warnings.warnings().empty());
    // The native x count is printed clamped to the largest int.
    EXPECT_EQ(debug.messages(), (std::vector<std::string>{
                                    PathLine(path), "[VdbTextureData] Grid is holding floats\n",
                                    "[VdbTextureData] Native dimensions 2147483647 x 1 x 1\n"}));
    // The format is the grid's; the rest is as before the read.
    EXPECT_EQ(data->GetFormat(), KelFormatFloat32);
    EXPECT_EQ(data->ResizedWidth(), 0);
    EXPECT_EQ(data->ResizedHeight(), 0);
    EXPECT_EQ(data->ResizedDepth(), 1);
    EXPECT_FALSE(data->HasRawBuffer());
    EXPECT_TRUE(data->GetBoundingBox().GetRange().IsEmpty());
}

TEST_F(WideBox, RefusalAfterAGoodReadKeepsTheEarlierBuffer)
{
    const fs::path path = _dir.path("wide.vdb");
    openvdb::DoubleGrid::Ptr good = MakeGrid<openvdb::DoubleGrid>("wide", {{{1, 2, 3}, 0.25}, {{4, 2, 5}, 0.5}});
    WriteVdb(path, {good});
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "wide");
    ASSERT_TRUE(data->Read());
    TextureSnapshot before = TakeSnapshot(*data, sizeof(double));

    WriteVdb(path, {TwoVoxels(Coord(0, INT_MIN, 0), Coord(0, INT_MAX, 0))});
    EXPECT_EQ(LengthErrorOf(*data),
              "voxel box [0, -2147483648, 0] -> [0, 2147483647, 0] is too large for a dense buffer");
    // Only the format moves on (to the new grid's); the buffer of the good read stays.
    EXPECT_EQ(data->GetFormat(), KelFormatFloat32);
    before.format = KelFormatFloat32;
    ExpectUnchanged(before, *data);
    ExpectTexelsMatchGrid(*data, *good, CoordBBox(Coord(1, 2, 3), Coord(4, 2, 5)));
}

TEST_F(WideBox, ElementCountBeyondSixtyFourBitsIsRefused)
{
    // 2147483647^3 elements: the count itself overflows 64 bits.
    const fs::path path = Write(TwoVoxels(Coord(0, 0, 0), Coord(INT_MAX - 1, INT_MAX - 1, INT_MAX - 1)));
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "wide");
    DebugCapture debug;
    EXPECT_EQ(LengthErrorOf(*data), "voxel box [0, 0, 0] -> [2147483646, 2147483646, 2147483646] is "
                                    "too large for a dense buffer");
    ASSERT_EQ(debug.messages().size(), 3u);
    EXPECT_EQ(debug.messages()[2], "[VdbTextureData] Native dimensions 2147483647 x 2147483647 x 2147483647\n");
}

TEST_F(WideBox, ByteCountBeyondSizeTIsRefused)
{
    // 2^21 per axis: 2^63 elements fit in 64 bits, their 2^65 bytes do not.
    const int n = 1 << 21;
    const fs::path path = Write(TwoVoxels(Coord(0, 0, 0), Coord(n - 1, n - 1, n - 1)));
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "wide");
    EXPECT_EQ(LengthErrorOf(*data),
              "voxel box [0, 0, 0] -> [2097151, 2097151, 2097151] is too large for a dense buffer");
}

TEST_F(WideBox, LineWithATargetResamplesByOneAndIsStillRefused)
{
    // Native size 2^32 x 4 bytes against 1,000,000: a = cbrt(17179.869184) = 25.80..., but the
    // y and z axes of one voxel each give 1, so f = 1: the resample keeps the box, which is then
    // refused as without a target.
    const fs::path path = Write(TwoVoxels(Coord(INT_MIN, 0, 0), Coord(INT_MAX, 0, 0)));
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "wide", 1000000);
    DebugCapture debug;
    EXPECT_EQ(LengthErrorOf(*data),
              "voxel box [-2147483648, 0, 0] -> [2147483647, 0, 0] is too large for a dense buffer");
    EXPECT_EQ(debug.messages(), (std::vector<std::string>{
                                    PathLine(path), "[VdbTextureData] Grid is holding floats\n",
                                    "[VdbTextureData] Native dimensions 2147483647 x 1 x 1\n",
                                    "[VdbTextureData] Approximate scaling factor 25.803183\n",
                                    "[VdbTextureData] Scaling by factor 1.000000\n"}));
    EXPECT_EQ(data->GetFormat(), KelFormatFloat32);
    EXPECT_FALSE(data->HasRawBuffer());
}

TEST_F(WideBox, HugeCubeWithATargetIsResampledToOneVoxel)
{
    // The native size saturates at 2^64 - 1 bytes (without saturation it would wrap), so
    // a = cbrt((2^64 - 1) / 10^6) and f = 2147483647 / (floor(2147483647 / a) - 2). The box
    // sampler then finds only the voxel at the origin: the far corner falls between its samples.
    const FloatGrid::Ptr grid = TwoVoxels(Coord(0, 0, 0), Coord(INT_MAX - 1, INT_MAX - 1, INT_MAX - 1));
    const fs::path path = Write(grid);
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "wide", 1000000);
    DebugCapture debug;
    ASSERT_TRUE(data->Read());
    const double a = std::cbrt(double(UINT64_MAX) / 1e6);
    const double f = 2147483647.0 / double(int(std::floor(2147483647.0 / a)) - 2);
    EXPECT_EQ(debug.messages(),
              (std::vector<std::string>{
                  PathLine(path), "[VdbTextureData] Grid is holding floats\n",
                  "[VdbTextureData] Native dimensions 2147483647 x 2147483647 x 2147483647\n",
                  "[VdbTextureData] Approximate scaling factor 26422.459496\n",
                  "[VdbTextureData] Scaling by factor 26423.413316\n",
                  "[VdbTextureData] Resized dimensions 1 x 1 x 1 (size: 4, target: 1000000)\n",
                  "[VdbTextureData] Target memory was met."}));
    EzMatrix4d scale;
    scale.SetDiagonal(EzVec4d(f, f, f, 1.0));
    ExpectMatrixEq(scale, data->GetBoundingBox().GetMatrix());
    ExpectRangeEq(CoordBBox(Coord(0), Coord(0)), data->GetBoundingBox().GetRange());
    EXPECT_EQ(TexelAt<float>(*data, 0), 1.5f);
}

TEST_F(WideBox, CountableButImpossibleBufferRaisesBadAlloc)
{
    // 2^20 per axis: 2^62 bytes fit in size_t, so the box passes the length check and the
    // allocation itself fails with std::bad_alloc. (Under AddressSanitizer this needs
    // allocator_may_return_null, set for this program below, and a buffer allocated through the
    // malloc family: ASan's own operator new ends the process on any failed allocation.)
    const int n = 1 << 20;
    const fs::path path = Write(TwoVoxels(Coord(0, 0, 0), Coord(n - 1, n - 1, n - 1)));
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "wide");
    EXPECT_THROW(data->Read(), std::bad_alloc);
    EXPECT_EQ(data->GetFormat(), KelFormatFloat32);
    EXPECT_FALSE(data->HasRawBuffer());
}

} // namespace
} // namespace plat::test

// AddressSanitizer refuses allocations above 2^40 bytes; let it fail them as the plain allocator
// does (a null result, hence std::bad_alloc), not by ending the process. Options given in
// ASAN_OPTIONS still apply on top of this.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
