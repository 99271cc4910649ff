// The debug messages of a read with the switch KELOPENVDB_DEBUG_TEXTURE on:
// every message of a whole read in order, spelt as the catalogue spells them; with it off, none.
#include "tests/util/capture.h"
#include "tests/util/fogGrids.h"
#include "tests/util/plugin.h"
#include "tests/util/textureChecks.h"
#include "tests/util/vdbFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace plat::test {
namespace {

namespace fs = std::filesystem;
using openvdb::Coord;
using openvdb::CoordBBox;

// Writes small grids to temporary .vdb files, reads them through the plug-in's texture data object
// and compares the captured debug messages with exact strings. Holding supplies the two parts of
// those strings that depend on the grid type: the "holding" line and the bytes per voxel behind
// the printed size. The primary template has no definition, so adding a grid type to the typed
// tests without a specialisation fails to compile. In each test the texture object or plug-in
// comes first, then the capture, then Read.
template <class GridType> struct Holding;
template <> struct Holding<openvdb::FloatGrid> {
    static constexpr const char* text = "[VdbTextureData] Grid is holding floats\n";
    static constexpr size_t bytes = 4;
};
template <> struct Holding<openvdb::DoubleGrid> {
    static constexpr const char* text = "[VdbTextureData] Grid is holding doubles\n";
    static constexpr size_t bytes = 8;
};
template <> struct Holding<openvdb::Vec3SGrid> {
    static constexpr const char* text = "[VdbTextureData] Grid is holding float vectors\n";
    // Three 4-byte floats per voxel; the double vector below has three 8-byte scalars, hence 24.
    static constexpr size_t bytes = 12;
};
template <> struct Holding<openvdb::Vec3DGrid> {
    static constexpr const char* text = "[VdbTextureData] Grid is holding double vectors\n";
    static constexpr size_t bytes = 24;
};

template <class GridType> class DebugOutput : public ::testing::Test {
protected:
    // A 5 x 3 x 2 grid from (-2, 0, 1) to (2, 2, 2).
    fs::path WriteGrid(const std::string& fileName, const std::string& gridName)
    {
        typename GridType::Ptr grid = GridType::create();
        grid->setName(gridName);
        // Both corners are inclusive, so x runs from -2 to 2 and gives 5, y gives 3 and z gives 2:
        // 30 voxels.
        const CoordBBox box(Coord(-2, 0, 1), Coord(2, 2, 2));
        // Setting every voxel makes the whole box active, which is where the native dimensions 5 x
        // 3 x 2 in the messages come from.
        for (auto it = box.begin(); it; ++it) {
            grid->tree().setValue(*it, VoxelPattern<typename GridType::ValueType>(*it));
        }
        const fs::path path = _dir.path(fileName);
        WriteVdb(path, {grid});
        return path;
    }

    TempDir _dir;
};

using GridTypes =
    ::testing::Types<openvdb::FloatGrid, openvdb::DoubleGrid, openvdb::Vec3SGrid, openvdb::Vec3DGrid>;
// Each typed test below runs once per grid type.
TYPED_TEST_SUITE(DebugOutput, GridTypes);

TYPED_TEST(DebugOutput, WholeReadInOrder)
{
    // The fixture is a dependent base class here, so its members are reachable only through
    // this->.
    const fs::path path = this->WriteGrid("grid.vdb", "field");
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "field", 1000000);
    DebugCapture debug;
    ASSERT_TRUE(data->Read());
    // From 120 bytes for floats to 720 for double vectors, far below the target of 1000000, so no
    // scaling messages are expected.
    const size_t size = 5 * 3 * 2 * Holding<TypeParam>::bytes;
    // Comparing the whole vector checks order and count as well as text. The closing message about
    // the target has no newline, unlike those before it.
    EXPECT_EQ(debug.messages(),
              (std::vector<std::string>{
                  "[VdbTextureData] Path: " + path.string() + " GridName: field\n",
                  Holding<TypeParam>::text,
                  "[VdbTextureData] Native dimensions 5 x 3 x 2\n",
                  "[VdbTextureData] Resized dimensions 5 x 3 x 2 (size: " + std::to_string(size) +
                      ", target: 1000000)\n",
                  "[VdbTextureData] Target memory was met.",
              }));
}

TYPED_TEST(DebugOutput, WholeDownSampledReadInOrder)
{
    // 5 x 3 x 2 against one byte: a = cbrt(30 x bytes), every axis is shorter than a, so
    // each gives its own length and the depth of 2 wins.
    const fs::path path = this->WriteGrid("grid.vdb", "field");
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "field", 1);
    DebugCapture debug;
    ASSERT_TRUE(data->Read());
    // Formatted with %f to match the message's six decimals: for floats, cbrt(30 x 4) = cbrt(120)
    // prints as 4.932424.
    char approximate[64];
    std::snprintf(approximate, sizeof approximate, "%f", std::cbrt(30.0 * Holding<TypeParam>::bytes));
    const std::vector<std::string>& messages = debug.messages();
    // Must be an ASSERT, since the checks below index up to messages[6].
    ASSERT_EQ(messages.size(), 7u);
    EXPECT_EQ(messages[0], "[VdbTextureData] Path: " + path.string() + " GridName: field\n");
    EXPECT_EQ(messages[1], Holding<TypeParam>::text);
    EXPECT_EQ(messages[2], "[VdbTextureData] Native dimensions 5 x 3 x 2\n");
    EXPECT_EQ(messages[3], "[VdbTextureData] Approximate scaling factor " + std::string(approximate) + "\n");
    EXPECT_EQ(messages[4], "[VdbTextureData] Scaling by factor 2.000000\n");
    // The resized dimensions are taken from the object rather than fixed here, so this checks that
    // the message agrees with what the object reports. The casts make the product size_t
    // throughout.
    const size_t size = size_t(data->ResizedWidth()) * size_t(data->ResizedHeight()) *
                        size_t(data->ResizedDepth()) * Holding<TypeParam>::bytes;
    EXPECT_EQ(messages[5], "[VdbTextureData] Resized dimensions " + std::to_string(data->ResizedWidth()) +
                               " x " + std::to_string(data->ResizedHeight()) + " x " +
                               std::to_string(data->ResizedDepth()) + " (size: " +
                               std::to_string(size) + ", target: 1)\n");
    // Even a single texel takes at least 4 bytes, so a target of one byte is exceeded whatever the
    // scaling.
    EXPECT_EQ(messages[6], "[VdbTextureData] WARNING: the target memory was EXCEEDED");
    // The grid keeps OpenVDB's default transform with voxel size 1, so the factor of 2 appears
    // directly as the x scale.
    EXPECT_EQ(data->GetBoundingBox().GetMatrix()(0, 0), 2.0);
}

TYPED_TEST(DebugOutput, SwitchOffPrintsNothing)
{
    const fs::path path = this->WriteGrid("grid.vdb", "field");
    PluginFactory(); // the switch exists once the plug-in is loaded
    DebugCapture debug(/*enabled=*/false);
    // A plain read, a down-sampled read, and three failures.
    EXPECT_TRUE(NewTextureData(path.string(), "field")->Read());
    EXPECT_TRUE(NewTextureData(path.string(), "field", 1)->Read());
    // Installed only now, so it counts the warnings of the three failing reads and not of the two
    // successful ones.
    WarningCapture warnings;
    EXPECT_FALSE(NewTextureData(path.string(), "other")->Read());
    EXPECT_FALSE(NewTextureData(this->_dir.path("missing.vdb").string(), "field")->Read());
    // A valid grid with one active voxel, but of a type outside the four that Holding lists, so
    // this read fails on the type and not on a missing file or name.
    openvdb::Int32Grid::Ptr ints = openvdb::Int32Grid::create(0);
    ints->setName("ints");
    ints->tree().setValue(Coord(0, 0, 0), 1);
    WriteVdb(this->_dir.path("ints.vdb"), {ints});
    EXPECT_FALSE(NewTextureData(this->_dir.path("ints.vdb").string(), "ints")->Read());
    // One warning per failure shows that the switch silences debug messages only.
    EXPECT_EQ(warnings.warnings().size(), 3u);
    EXPECT_TRUE(debug.messages().empty()) << debug.text();
}

TEST(DebugOutputText, PercentSignsInPathAndNameArePrintedUnchanged)
{
    TempDir dir;
    // If the path or grid name were used as a printf format, %s and %n would read or write through
    // arguments that do not exist. Folder, file and grid name each carry such sequences.
    fs::create_directory(dir.path("%s%n"));
    const fs::path path = dir.path("%s%n") / "%d%x.vdb";
    openvdb::FloatGrid::Ptr grid = MakeGrid<openvdb::FloatGrid>("%n%s", {{{0, 0, 0}, 1.0f}});
    WriteVdb(path, {grid});
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "%n%s");
    DebugCapture debug;
    ASSERT_TRUE(data->Read());
    // Guards the access to element 0 below.
    ASSERT_FALSE(debug.messages().empty());
    EXPECT_EQ(debug.messages()[0], "[VdbTextureData] Path: " + path.string() + " GridName: %n%s\n");
    // The same five messages as a whole read without down-sampling.
    EXPECT_EQ(debug.messages().size(), 5u);
}

TEST(DebugOutputText, EmptyGridStopsAfterTheNativeDimensions)
{
    TempDir dir;
    // Only the background is set to 2.0; with no active voxel the grid has no box to read, though
    // its type is still recognised.
    openvdb::DoubleGrid::Ptr grid = openvdb::DoubleGrid::create(2.0);
    grid->setName("empty");
    WriteVdb(dir.path("empty.vdb"), {grid});
    const KelFieldTextureDataSharedPtr data = NewTextureData(dir.path("empty.vdb").string(), "empty");
    DebugCapture debug;
    EXPECT_FALSE(data->Read());
    // Read gives up after the dimensions, so no line about resizing or the memory target may
    // follow.
    EXPECT_EQ(debug.messages(),
              (std::vector<std::string>{
                  "[VdbTextureData] Path: " + dir.path("empty.vdb").string() + " GridName: empty\n",
                  "[VdbTextureData] Grid is holding doubles\n",
                  "[VdbTextureData] Native dimensions 0 x 0 x 1\n"}));
}

TEST(DebugOutputText, ALoadFailurePrintsOnlyThePath)
{
    TempDir dir;
    const KelFieldTextureDataSharedPtr data = NewTextureData(dir.path("missing.vdb").string(), "x");
    // Holds the warning that a missing file raises, apart from the debug messages compared below.
    WarningCapture warnings;
    DebugCapture debug;
    EXPECT_FALSE(data->Read());
    // The path line is printed before the file is opened, so it appears even for a missing file,
    // while the grid type is never reached.
    EXPECT_EQ(debug.messages(),
              std::vector<std::string>{"[VdbTextureData] Path: " + dir.path("missing.vdb").string() +
                                       " GridName: x\n"});
}

} // namespace
} // namespace plat::test
