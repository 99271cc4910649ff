// The outcomes of Read through the host's road: each way a load fails posts exactly
// one warning and leaves the object as it was; an empty active region; successful reads; a
// second read that replaces the buffer.
#include "tests/util/capture.h"
#include "tests/util/fogGrids.h"
#include "tests/util/plugin.h"
#include "tests/util/textureChecks.h"
#include "tests/util/vdbFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace plat::test {
namespace {

namespace fs = std::filesystem;
using openvdb::Coord;
using openvdb::CoordBBox;

// Compared as a whole with the file a warning carries, so any other root or prefix in the posted
// path fails every failure case.
constexpr const char* kSourceFile = "imaging/plugin/kelOpenVDB/vdbTextureData.cpp";

// One way of failing: the fixture that `make` leaves at `path` (after anything that was there is
// removed), and the one warning it must give.
struct FailureCase {
    // Used as the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as gtest requires of parameter names.
    std::string name;
    std::string fileName;
    std::string gridName;
    // Gets the grid name as well as the path, so that a fixture can store a grid under the very
    // name that will be asked for, or deliberately under another one.
    std::function<void(const fs::path& path, const std::string& gridName)> make;
    // A function and not a string, because several messages contain the path, and that lies in a
    // temporary folder known only when the test runs.
    std::function<std::string(const std::string& path, const std::string& gridName)> text;
    // The line in kSourceFile that the warning must report. Adding or removing lines above that
    // place in the plugin source means updating these numbers, even when its behaviour stays the
    // same.
    int64_t line;
    std::string function;
    std::string signature; // the full signature (or, off GCC, a part of it)
};

// Binary mode keeps the bytes as given. The stream is closed on return, so the content is on disk
// before Read is called, and an empty text still creates a file, of zero bytes.
void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The grid every failure case can first be read from successfully.
openvdb::FloatGrid::Ptr GoodGrid(const std::string& name)
{
    // The two active voxels span (-1, 2, 3) to (2, 4, 3), which makes the texture 2 - (-1) + 1 = 4
    // wide, 3 high and 1 deep. Tests below rely on these numbers.
    return MakeGrid<openvdb::FloatGrid>(name, {{{-1, 2, 3}, 1.25f}, {{2, 4, 3}, -7.5f}}, 0.5f);
}

// The full signatures as GCC spells them; other compilers are held to the qualified name.
#if defined(__GNUC__) && !defined(__clang__)
const std::string kLoadGrid =
    "plat::{anonymous}::_GridHolderBase* plat::{anonymous}::_LoadGrid(const std::string&, const "
    "std::string&)";
// OpenVDB puts its classes in a namespace named after its version, and that name shows up in the
// signature. Taking it from the headers keeps the expected text right when the library is
// upgraded.
const std::string kNew = "static plat::{anonymous}::_GridHolderBase* "
                         "plat::{anonymous}::_GridHolderBase::New(const openvdb::" OPENVDB_PREPROC_STRINGIFY(
                             OPENVDB_VERSION_NAME) "::GridBase::Ptr&)";
// Decides in ExpectOneWarning whether the signature must be equal to the expected text or merely
// contain it.
constexpr bool kExactSignatures = true;
#else
const std::string kLoadGrid = "_LoadGrid(";
const std::string kNew = "_GridHolderBase::New(";
constexpr bool kExactSignatures = false;
#endif

// gtest evaluates this table while it registers the parameterized tests, before any test body
// runs, so all the OpenVDB set-up that the grids need has to happen in here.
std::vector<FailureCase> FailureCases()
{
    const auto nothing = [](const fs::path&, const std::string&) {};
    // Turns a grid into a `make` function. The returned lambda holds a shared pointer, so the grid
    // lives on after FailureCases returns. The grid is renamed to the requested name before it is
    // written: the lookup by name then succeeds, and its type is the one thing left to fail on.
    const auto unsupported = [](auto grid) {
        return [grid](const fs::path& path, const std::string& gridName) {
            grid->setName(gridName);
            WriteVdb(path, {grid});
        };
    };
    const auto unsupportedText = [](const std::string&, const std::string&) {
        return std::string("Unsupported OpenVDB grid type");
    };
    // Registers the library's own grid types, without which grids cannot be read back from a file.
    // Repeated calls do no harm.
    openvdb::initialize();
    RegisterOddFloatGrid();
    // Each of the unsupported grids gets one active voxel, because an empty active region is
    // another outcome, which gives false without a warning.
    openvdb::Int32Grid::Ptr ints = openvdb::Int32Grid::create(0);
    ints->tree().setValue(Coord(1, 2, 3), 42);
    openvdb::BoolGrid::Ptr bools = openvdb::BoolGrid::create(false);
    bools->tree().setValue(Coord(1, 2, 3), true);
    openvdb::Vec3IGrid::Ptr intVectors = openvdb::Vec3IGrid::create(openvdb::Vec3i(0, 0, 0));
    intVectors->tree().setValue(Coord(1, 2, 3), openvdb::Vec3i(1, 2, 3));
    // Float values on a tree of another shape: a supported value type alone is not enough to make
    // a grid supported.
    OddFloatGrid::Ptr oddFloats = OddFloatGrid::create(0.0f);
    oddFloats->tree().setValue(Coord(1, 2, 3), 1.5f);

    return {
        {"MissingPath", "missing.vdb", "density", nothing,
         [](const std::string& path, const std::string&) {
             return "Could not open OpenVDB file: IoError: could not get size of file " + path +
                    " (No such file or directory)";
         },
         412, "_LoadGrid", kLoadGrid},
        {"Folder", "folder.vdb", "density",
         [](const fs::path& path, const std::string&) { fs::create_directory(path); },
         [](const std::string& path, const std::string&) {
             // A folder exists, so the reason in parentheses differs from that of a missing path,
             // although both fail at the same step and line.
             return "Could not open OpenVDB file: IoError: could not get size of file " + path +
                    " (not a regular file)";
         },
         412, "_LoadGrid", kLoadGrid},
        {"NotAVdbFile", "text.vdb", "density",
         [](const fs::path& path, const std::string&) {
             WriteText(path, "This is a text file, and no OpenVDB file at all.\n");
         },
         [](const std::string&, const std::string&) {
             return std::string("Could not open OpenVDB file: IoError: not a VDB file");
         },
         412, "_LoadGrid", kLoadGrid},
        {"EmptyFile", "empty.vdb", "density",
         [](const fs::path& path, const std::string&) { WriteText(path, ""); },
         [](const std::string& path, const std::string&) {
             // A file of zero bytes is a regular file, so it gets past the size query that stops
             // the missing path and the folder, and fails at the next step, with another message.
             return "Could not open OpenVDB file: IoError: could not open file " + path +
                    " (Invalid argument)";
         },
         412, "_LoadGrid", kLoadGrid},
        {"PercentSignsInAMissingPath", "%s%n%d.vdb", "density", nothing,
         [](const std::string& path, const std::string&) {
             // The path holds printf conversions. They must come through literally; if the message
             // were ever used as a format string, `%s` and `%n` would read arguments that do not
             // exist.
             return "Could not open OpenVDB file: IoError: could not get size of file " + path +
                    " (No such file or directory)";
         },
         412, "_LoadGrid", kLoadGrid},
        {"UnknownGridType", "unknown.vdb", "density",
         [](const fs::path& path, const std::string& gridName) { WriteUnknownTypeVdb(path, gridName); },
         [](const std::string&, const std::string&) {
             return std::string("Could not parse OpenVDB file: LookupError: Cannot read grid. Grid "
                                "type Tree_float_3_3_3 is not registered.");
         },
         416, "_LoadGrid", kLoadGrid},
        {"NoGridOfThatName", "other.vdb", "density",
         [](const fs::path& path, const std::string&) { WriteVdb(path, {GoodGrid("temperature")}); },
         [](const std::string& path, const std::string& gridName) {
             // The file is sound and holds a grid called "temperature", while "density" is asked
             // for.
             return "OpenVDB file " + path + " has no grid " + gridName;
         },
         423, "_LoadGrid", kLoadGrid},
        {"NoGridOfThatNameWithPercentSigns", "%s%n-grids.vdb", "%n%s%x",
         [](const fs::path& path, const std::string&) { WriteVdb(path, {GoodGrid("density")}); },
         [](const std::string& path, const std::string& gridName) {
             // Here both inserted strings hold conversions, so the path and the grid name are each
             // shown to be copied into the message unchanged.
             return "OpenVDB file " + path + " has no grid " + gridName;
         },
         423, "_LoadGrid", kLoadGrid},
        {"Int32Grid", "ints.vdb", "density", unsupported(ints), unsupportedText, 393, "New", kNew},
        {"BoolGrid", "bools.vdb", "density", unsupported(bools), unsupportedText, 393, "New", kNew},
        {"Vec3IGrid", "intVectors.vdb", "density", unsupported(intVectors), unsupportedText, 393,
         "New", kNew},
        {"FloatGridOnTree433", "oddFloats.vdb", "density", unsupported(oddFloats), unsupportedText,
         393, "New", kNew},
    };
}

void ExpectOneWarning(const WarningCapture& warnings, const FailureCase& c, const std::string& path)
{
    // A fatal failure here leaves only this helper, which is enough to keep the access to element
    // 0 within bounds. The calling test goes on with its own checks.
    ASSERT_EQ(warnings.warnings().size(), 1u);
    const PostedWarning& warning = warnings.warnings()[0];
    EXPECT_EQ(warning.text, c.text(path, c.gridName));
    EXPECT_EQ(warning.file, kSourceFile);
    EXPECT_EQ(warning.function, c.function);
    EXPECT_EQ(warning.line, c.line);
    if (kExactSignatures) {
        EXPECT_EQ(warning.prettyFunction, c.signature);
    } else {
        EXPECT_NE(warning.prettyFunction.find(c.signature), std::string::npos) << warning.prettyFunction;
    }
    EXPECT_FALSE(warning.flag);
}

class ReadFailure : public ::testing::TestWithParam<FailureCase> {};

// The fixture is made first, then the object, then the captures, so what is recorded comes from
// Read alone. The debug output is checked too, because it shows how far the load got.
TEST_P(ReadFailure, PostsOneWarningAndLeavesANewObjectUnread)
{
    const FailureCase& c = GetParam();
    TempDir dir;
    const fs::path path = dir.path(c.fileName);
    c.make(path, c.gridName);
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), c.gridName);

    WarningCapture warnings;
    DebugCapture debug;
    EXPECT_FALSE(data->Read());
    ExpectOneWarning(warnings, c, path.string());
    ExpectUnread(*data);
    // Only the first message: no holder was made, so none of "Grid is holding ...".
    EXPECT_EQ(debug.messages(),
              std::vector<std::string>{"[VdbTextureData] Path: " + path.string() +
                                       " GridName: " + c.gridName + "\n"});
}

// The object keeps the path and grid name it was made with, so the good file and the broken one
// must take turns at the same path.
TEST_P(ReadFailure, AfterAGoodReadLeavesEverythingAsItWas)
{
    const FailureCase& c = GetParam();
    TempDir dir;
    const fs::path path = dir.path(c.fileName);
    // Stored under the name of the case, odd ones such as "%n%s%x" included, or the first read
    // would not find its grid.
    WriteVdb(path, {GoodGrid(c.gridName)});
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), c.gridName);
    ASSERT_TRUE(data->Read());
    ASSERT_TRUE(data->HasRawBuffer());
    // The texel size is that of a float because GoodGrid is a float grid, whatever type the
    // failing fixture has.
    const TextureSnapshot before = TakeSnapshot(*data, sizeof(float));

    // The good file has to go first: the missing-path cases need nothing at the path, and
    // create_directory cannot make a folder where a file lies.
    fs::remove_all(path);
    c.make(path, c.gridName);
    // Started after the good read, so that only the second read's messages are counted.
    WarningCapture warnings;
    EXPECT_FALSE(data->Read());
    ExpectOneWarning(warnings, c, path.string());
    ExpectUnchanged(before, *data);
}

// Each case runs through both tests above, under names such as
// Table/ReadFailure.AfterAGoodReadLeavesEverythingAsItWas/Folder.
INSTANTIATE_TEST_SUITE_P(Table, ReadFailure, ::testing::ValuesIn(FailureCases()),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return info.param.name;
                         });

TEST(ReadOutcomes, ANewObjectIsUnread)
{
    TempDir dir;
    // Nothing is ever written at this path, so the state checked here comes from construction
    // alone.
    const KelFieldTextureDataSharedPtr data = NewTextureData(dir.path("never.vdb").string(), "density");
    ExpectUnread(*data);
}

TEST(ReadOutcomes, SuccessfulReadGivesDimensionsFormatRangeMatrixAndBuffer)
{
    // Active voxels from (-5, 0, 2) to (4, 9, 2), on a transform with a voxel size and a
    // translation: 10 x 10 x 1, the range is the voxel index range, the matrix the grid's.
    TempDir dir;
    const fs::path path = dir.path("slab.vdb");
    openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(-1.0f);
    grid->setName("density");
    grid->setTransform(openvdb::math::Transform::createLinearTransform(0.25));
    // A translation applied after the scale is in world units, so it is not multiplied by 0.25 and
    // appears unchanged in the last row of the expected matrix.
    grid->transform().postTranslate(openvdb::Vec3d(1.5, -2.0, 0.125));
    const CoordBBox box(Coord(-5, 0, 2), Coord(4, 9, 2));
    // Sets all 10 x 10 x 1 = 100 voxels one by one. setValue also makes a voxel active when its
    // value happens to equal the background of -1, so the active box is exactly `box`.
    for (auto it = box.begin(); it; ++it) {
        grid->tree().setValue(*it, VoxelPattern<float>(*it));
    }
    WriteVdb(path, {grid});

    WarningCapture warnings;
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "density");
    ASSERT_TRUE(data->Read());
    EXPECT_TRUE(warnings.warnings().empty());
    // Both ends of the box count: 4 - (-5) + 1 = 10, 9 - 0 + 1 = 10 and 2 - 2 + 1 = 1.
    EXPECT_EQ(data->ResizedWidth(), 10);
    EXPECT_EQ(data->ResizedHeight(), 10);
    EXPECT_EQ(data->ResizedDepth(), 1);
    EXPECT_EQ(data->GetFormat(), KelFormatFloat32);
    EXPECT_TRUE(data->HasRawBuffer());
    EXPECT_NE(data->GetRawBuffer(), nullptr);
    ExpectRangeEq(box, data->GetBoundingBox().GetRange());
    // Written out by hand, so that the result is not judged by the GridMatrix helper alone. The
    // second comparison then ties that helper, which other tests depend on, to the same numbers.
    EzMatrix4d expected;
    expected.SetDiagonal(EzVec4d(0.25, 0.25, 0.25, 1.0));
    expected(3, 0) = 1.5;
    expected(3, 1) = -2.0;
    expected(3, 2) = 0.125;
    ExpectMatrixEq(expected, data->GetBoundingBox().GetMatrix());
    ExpectMatrixEq(GridMatrix(*grid), data->GetBoundingBox().GetMatrix());
    ExpectTexelsMatchGrid(*data, *grid, box);
}

TEST(ReadOutcomes, EmptyGridGivesFalseWithoutAWarning)
{
    TempDir dir;
    const fs::path path = dir.path("empty-grid.vdb");
    openvdb::FloatGrid::Ptr grid = openvdb::FloatGrid::create(3.0f);
    grid->setName("density");
    WriteVdb(path, {grid});
    // A target of 1 byte: an empty box has native size 0 and is never down-sampled.
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "density", 1);
    WarningCapture warnings;
    EXPECT_FALSE(data->Read());
    EXPECT_TRUE(warnings.warnings().empty());
    // Width and height drop to 0 but the depth stays 1, the same dimensions that a new object
    // reports.
    EXPECT_EQ(data->ResizedWidth(), 0);
    EXPECT_EQ(data->ResizedHeight(), 0);
    EXPECT_EQ(data->ResizedDepth(), 1);
    // The format follows from the grid's type, so it is known even though there is not a single
    // texel.
    EXPECT_EQ(data->GetFormat(), KelFormatFloat32);
    EXPECT_FALSE(data->HasRawBuffer());
    EXPECT_EQ(data->GetRawBuffer(), nullptr);
    EXPECT_TRUE(data->GetBoundingBox().GetRange().IsEmpty());
}

TEST(ReadOutcomes, EmptyRegionAfterAGoodReadKeepsTheBoundingBoxAndTakesTheNewFormat)
{
    TempDir dir;
    const fs::path path = dir.path("grid.vdb");
    openvdb::FloatGrid::Ptr good = GoodGrid("density");
    // A scale of 2 sets this matrix apart from that of the double grid below, which keeps the
    // default transform. Otherwise a replaced matrix would look like a kept one.
    good->setTransform(openvdb::math::Transform::createLinearTransform(2.0));
    WriteVdb(path, {good});
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "density");
    ASSERT_TRUE(data->Read());
    const TextureSnapshot before = TakeSnapshot(*data, sizeof(float));
    // Confirms that the first read gave GoodGrid's extent, so that the 0 expected later is a real
    // change.
    ASSERT_EQ(before.width, 4);

    // The same name, now a double grid without active voxels (an inactive value does not count).
    openvdb::DoubleGrid::Ptr empty = openvdb::DoubleGrid::create(0.0);
    empty->setName("density");
    empty->tree().setValueOff(Coord(5, 5, 5), 9.0);
    WriteVdb(path, {empty});
    WarningCapture warnings;
    EXPECT_FALSE(data->Read());
    EXPECT_TRUE(warnings.warnings().empty());
    EXPECT_FALSE(data->HasRawBuffer());
    EXPECT_EQ(data->GetRawBuffer(), nullptr);
    EXPECT_EQ(data->ResizedWidth(), 0);
    EXPECT_EQ(data->ResizedHeight(), 0);
    EXPECT_EQ(data->ResizedDepth(), 1);
    EXPECT_EQ(data->GetFormat(), KelFormatFloat64);
    const EzRange3d& range = data->GetBoundingBox().GetRange();
    // The corners must be exactly those of the snapshot. The next check compares them with
    // GoodGrid's box as well, so a mistake in the snapshot itself cannot pass.
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(range.GetMin()[axis], before.range.GetMin()[axis]);
        EXPECT_EQ(range.GetMax()[axis], before.range.GetMax()[axis]);
    }
    ExpectRangeEq(CoordBBox(Coord(-1, 2, 3), Coord(2, 4, 3)), range);
    ExpectMatrixEq(before.matrix, data->GetBoundingBox().GetMatrix());
    ExpectMatrixEq(GridMatrix(*good), data->GetBoundingBox().GetMatrix());
}

TEST(ReadOutcomes, FailedOpenAfterAGoodReadLeavesEverythingAsItWas)
{
    TempDir dir;
    const fs::path path = dir.path("deleted.vdb");
    // 1/3 has no exact binary form, so a value that passed through float on its way to the texel
    // would come out different from the double in the grid.
    openvdb::Vec3DGrid::Ptr good = MakeGrid<openvdb::Vec3DGrid>(
        "velocity", {{{0, 0, 0}, {1.0, 2.0, 3.0}}, {{1, 2, 3}, {-1.0, 0.5, 1.0 / 3.0}}});
    good->setTransform(openvdb::math::Transform::createLinearTransform(0.5));
    WriteVdb(path, {good});
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "velocity");
    ASSERT_TRUE(data->Read());
    const TextureSnapshot before = TakeSnapshot(*data, sizeof(openvdb::Vec3d));

    fs::remove(path);
    WarningCapture warnings;
    EXPECT_FALSE(data->Read());
    ASSERT_EQ(warnings.warnings().size(), 1u);
    EXPECT_EQ(warnings.warnings()[0].line, 412);
    ExpectUnchanged(before, *data);
    EXPECT_EQ(data->GetFormat(), KelFormatFloat64Vec3);
    // Compares the kept texels with the grid in memory, since the file they came from no longer
    // exists.
    ExpectTexelsMatchGrid(*data, *good, CoordBBox(Coord(0, 0, 0), Coord(1, 2, 3)));
}

TEST(ReadOutcomes, SecondSuccessfulReadReplacesTheBuffer)
{
    TempDir dir;
    const fs::path path = dir.path("twice.vdb");
    openvdb::FloatGrid::Ptr first = GoodGrid("density");
    WriteVdb(path, {first});
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "density");
    ASSERT_TRUE(data->Read());
    // Kept for its address only. The next successful read destroys this buffer, so the pointer
    // must not be dereferenced after that.
    const void* firstBuffer = data->GetRawBuffer();
    ExpectTexelsMatchGrid(*data, *first, first->evalActiveVoxelBoundingBox());

    // Differs from the first grid in value type, extent, background and transform, so anything
    // left over from the first read shows up in one of the checks below.
    openvdb::DoubleGrid::Ptr second = MakeGrid<openvdb::DoubleGrid>(
        "density", {{{10, 11, 12}, 1.0 / 3.0}, {{12, 11, 15}, -2.0 / 3.0}}, 0.125);
    second->setTransform(openvdb::math::Transform::createLinearTransform(3.0));
    WriteVdb(path, {second});
    ASSERT_TRUE(data->Read());
    // The new buffer is made before the old one is destroyed, so they cannot share an address.
    EXPECT_NE(data->GetRawBuffer(), firstBuffer);
    EXPECT_EQ(data->GetFormat(), KelFormatFloat64);
    // This box is 3 x 1 x 4, where the first grid's was 4 x 3 x 1.
    const CoordBBox box(Coord(10, 11, 12), Coord(12, 11, 15));
    ExpectRangeEq(box, data->GetBoundingBox().GetRange());
    ExpectMatrixEq(GridMatrix(*second), data->GetBoundingBox().GetMatrix());
    ExpectTexelsMatchGrid(*data, *second, box);

    // Reading the same file again gives an equal buffer at a new address.
    const void* secondBuffer = data->GetRawBuffer();
    ASSERT_TRUE(data->Read());
    EXPECT_NE(data->GetRawBuffer(), secondBuffer);
    ExpectTexelsMatchGrid(*data, *second, box);
}

TEST(ReadOutcomes, FileWithSeveralGridsReadsTheNamedOne)
{
    TempDir dir;
    const fs::path path = dir.path("several.vdb");
    // The three grids differ in value type and extent, and the one read first is neither first nor
    // last in the list, so picking a grid by position would be noticed.
    openvdb::FloatGrid::Ptr a = MakeGrid<openvdb::FloatGrid>("a", {{{0, 0, 0}, 1.0f}, {{7, 0, 0}, 2.0f}});
    openvdb::Vec3SGrid::Ptr b = MakeGrid<openvdb::Vec3SGrid>(
        "b", {{{-2, -3, -4}, {1.0f, 2.0f, 3.0f}}, {{1, 0, -1}, {4.0f, 5.0f, 6.0f}}},
        openvdb::Vec3s(0.5f, 0.25f, 0.125f));
    openvdb::DoubleGrid::Ptr c = MakeGrid<openvdb::DoubleGrid>("c", {{{100, 100, 100}, 9.0}});
    WriteVdb(path, {a, b, c});

    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "b");
    ASSERT_TRUE(data->Read());
    EXPECT_EQ(data->GetFormat(), KelFormatFloat32Vec3);
    const CoordBBox box(Coord(-2, -3, -4), Coord(1, 0, -1));
    ExpectRangeEq(box, data->GetBoundingBox().GetRange());
    ExpectTexelsMatchGrid(*data, *b, box);

    // A second object on the same file with another name: the choice depends on the name each
    // object was given.
    const KelFieldTextureDataSharedPtr last = NewTextureData(path.string(), "c");
    ASSERT_TRUE(last->Read());
    EXPECT_EQ(last->GetFormat(), KelFormatFloat64);
    EXPECT_EQ(last->ResizedWidth(), 1);
    // One active voxel makes a texture of one texel, so index 0 holds the voxel at (100, 100,
    // 100).
    EXPECT_EQ(TexelAt<double>(*last, 0), 9.0);
}

} // namespace
} // namespace plat::test
