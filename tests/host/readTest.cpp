// kelvdb-read run as a separate program, as a user runs it.
#include "tests/host/hostJson.h"
#include "tests/host/runProgram.h"
#include "tests/util/capture.h"
#include "tests/util/plugin.h"
#include "tests/util/vdbFiles.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace plat::test {
namespace {

// Expected minimum on each axis when no box was read. The expected maximum is its negative, so the
// minimum lies above the maximum and the range is empty.
constexpr double _emptyMin = 3.4028234663852886e38;

// A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines, and an empty text
// gives none. The tests count lines, so they depend on this.
std::vector<std::string> _Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// "Warning in FUNCTION at line LINE of FILE: TEXT"
bool _IsWarningLine(const std::string& line)
{
    // Returns the index of the first character from at on that isPart rejects, or the line's size.
    // The cast to unsigned char keeps the argument valid for isalnum and isdigit when a byte is
    // negative as a char.
    const auto skip = [&](size_t at, auto isPart) {
        while (at < line.size() && isPart(static_cast<unsigned char>(line[at]))) {
            ++at;
        }
        return at;
    };
    // compare throws when at is past the end of the line. That cannot happen here, because skip
    // stops at the size and a fixed offset is added only after the word of that length has
    // matched.
    const auto follows = [&](size_t at, const std::string& word) {
        return line.compare(at, word.size(), word) == 0;
    };
    if (!follows(0, "Warning in ")) {
        return false;
    }
    const size_t function = 11;
    size_t at = skip(function, [](int c) { return std::isalnum(c) || c == '_'; });
    if (at == function || !follows(at, " at line ")) {
        return false;
    }
    const size_t number = at + 9;
    at = skip(number, [](int c) { return std::isdigit(c); });
    if (at == number || !follows(at, " of ")) {
        return false;
    }
    const size_t file = at + 4;
    // The file name ends at the first space or colon, so a path that contains either is not
    // accepted as a warning line.
    at = skip(file, [](int c) { return c != ' ' && c != ':'; });
    // The last condition asks for at least one character of message text after the colon and
    // space.
    return at > file && follows(at, ": ") && at + 2 < line.size();
}

// Binary mode keeps the bytes of a raw buffer as they are. A file that cannot be opened gives an
// empty string, not an error, so callers compare the size or the content.
std::string _ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test a newly written sample file, made by running the sample program in the test's
// own directory. GoogleTest builds a new fixture object for each test, so the tests share no files
// through it.
class HostRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("UB_DEBUG"); // the children inherit it
        _sample = _dir.path("sample.vdb").string();
        const ProgramRun made = RunProgram({KELVDB_MAKE_SAMPLE, _sample});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // sample that was not made.
        ASSERT_EQ(made.exitStatus, 0) << made.err;
    }

    // Takes the arguments by value because it puts the program's path in front of them; RunProgram
    // expects the path as the first element.
    static ProgramRun Read(std::vector<std::string> args)
    {
        args.insert(args.begin(), KELVDB_READ);
        return RunProgram(args);
    }

    TempDir _dir;
    std::string _sample;
};

// Reads each grid twice, once through the separate program and once through the plug-in in this
// process, and expects the same sizes, format, box, matrix and bytes from both.
TEST_F(HostRead, PrintsAndWritesWhatThePluginHolds)
{
    struct Case {
        const char* name;
        std::string grid;
        unsigned long targetBytes;
        // Bytes for one texel: 4 for the single float of density, 12 for the three floats of
        // velocity.
        size_t texelSize;
    };
    const Case cases[] = {
        {"density", "density", 0, 4},
        {"velocity", "velocity", 0, 12},
        {"density down-sampled", "density", 20000, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string raw = _dir.path(std::string(c.name) + ".raw").string();
        std::vector<std::string> args = {"--raw", raw, _sample, c.grid};
        // A zero target is left out of the command line, so these rows also cover the form with
        // two arguments.
        if (c.targetBytes) {
            args.push_back(std::to_string(c.targetBytes));
        }
        const ProgramRun run = Read(args);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // Nothing on standard error also shows that a successful read gives no warning.
        EXPECT_EQ(run.err, "");
        const std::optional<HostJson> json = ParseHostJson(run.out);
        ASSERT_TRUE(json) << run.out;

        const KelFieldTextureDataSharedPtr data = NewTextureData(_sample, c.grid, c.targetBytes);
        ASSERT_TRUE(data->Read());
        EXPECT_TRUE(json->read);
        EXPECT_EQ(json->width, data->ResizedWidth());
        EXPECT_EQ(json->height, data->ResizedHeight());
        EXPECT_EQ(json->depth, data->ResizedDepth());
        EXPECT_EQ(json->format, int(data->GetFormat()));
        EXPECT_TRUE(json->hasRawBuffer);
        const EzRange3d& range = data->GetBoundingBox().GetRange();
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(json->min[axis], range.GetMin()[axis]);
            EXPECT_EQ(json->max[axis], range.GetMax()[axis]);
        }
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(json->matrix[i], data->GetBoundingBox().GetMatrix().data()[i]) << "entry " << i;
        }

        const std::string bytes = _ReadFile(raw);
        // The first factor is size_t, so the whole product is computed in that type and not in
        // int. The size has to be confirmed before the memcmp, which reads as many bytes from the
        // plug-in's buffer as the file holds.
        ASSERT_EQ(bytes.size(), size_t(json->width) * json->height * json->depth * c.texelSize);
        EXPECT_EQ(std::memcmp(bytes.data(), data->GetRawBuffer(), bytes.size()), 0);
    }
}

// Checks the sample itself with OpenVDB, without the plug-in, then checks that the program reports
// the same box and transform.
TEST_F(HostRead, SampleHoldsAFogVolumeAndAVectorFieldPlacedByTheirTransform)
{
    // OpenVDB must have its grid types registered before a file can be read; calling this again
    // later in the same process does no harm.
    openvdb::initialize();
    openvdb::io::File file(_sample);
    file.open();
    // The cast gives a null pointer when the stored grid has another value type, which the two
    // assertions below turn into a clear failure.
    const openvdb::FloatGrid::Ptr density =
        openvdb::GridBase::grid<openvdb::FloatGrid>(file.readGrid("density"));
    const openvdb::Vec3SGrid::Ptr velocity =
        openvdb::GridBase::grid<openvdb::Vec3SGrid>(file.readGrid("velocity"));
    file.close();
    ASSERT_TRUE(density);
    ASSERT_TRUE(velocity);
    EXPECT_EQ(density->getGridClass(), openvdb::GRID_FOG_VOLUME);
    for (auto voxel = density->cbeginValueOn(); voxel; ++voxel) {
        ASSERT_GT(*voxel, 0.0f);
        ASSERT_LE(*voxel, 1.0f);
    }
    // Both corners belong to the box, so a box from 0 to 9 has a dimension of 10.
    const openvdb::CoordBBox box = density->evalActiveVoxelBoundingBox();
    EXPECT_GE(box.dim().x(), 10);
    EXPECT_LE(box.dim().x(), 100);

    // No target is passed, so the box is reported without down-sampling and can be compared with
    // the grid's own corners exactly.
    const ProgramRun run = Read({_sample, "density"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    const std::optional<HostJson> json = ParseHostJson(run.out);
    ASSERT_TRUE(json) << run.out;
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(json->min[axis], box.min()[axis]);
        EXPECT_EQ(json->max[axis], box.max()[axis]);
    }
    const openvdb::math::Mat4d matrix = density->transform().baseMap()->getAffineMap()->getMat4();
    EXPECT_NE(matrix(0, 1), 0.0) << "the transform should rotate";
    // OpenVDB keeps the translation in the last row. With a non-zero entry there, a transposed
    // matrix would fail the comparison below, since an affine map has zeros in the last column
    // above its final 1.
    EXPECT_NE(matrix(3, 0), 0.0) << "the transform should shift";
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(json->matrix[i], matrix.asPointer()[i]) << "entry " << i;
    }
}

// Covers two kinds of failure: status 1 still prints a JSON object that describes an empty result,
// while status 3 prints no object and names the exception on standard error.
TEST_F(HostRead, BadInputsAreReportedWithTheirFileAndStatus)
{
    using Make = std::function<void(const std::string& path)>;
    // Turns a grid into a function that writes it to a path chosen later. The grid pointer is
    // captured by value, so the grid stays alive for as long as the case does.
    const auto vdb = [](openvdb::GridBase::Ptr grid) -> Make {
        return [grid](const std::string& path) { WriteVdb(path, {grid}); };
    };
    struct Case {
        const char* name;
        Make make;
        std::string grid;
        int exitStatus;
        std::string warning; // empty: none
        // The format number expected in the JSON. The status 3 row prints no JSON, so its 0 is not
        // compared.
        int format;
    };
    // In the last row two active voxels at x = -1500000000 and 1500000000 span 3000000001
    // positions, more than a signed 32-bit integer can hold, although the file itself stores very
    // little.
    const Case cases[] = {
        {"no such file", [](const std::string&) {}, "density", 1, "Could not open OpenVDB file", 2},
        {"not a VDB file",
         [](const std::string& path) { std::ofstream(path) << "density 1 2 3\n"; }, "density", 1,
         "Could not open OpenVDB file", 2},
        {"no such grid", vdb(MakeGrid<openvdb::FloatGrid>("density", {{{0, 0, 0}, 1.0f}})),
         "pressure", 1, "has no grid pressure", 2},
        {"unsupported type", vdb(MakeGrid<openvdb::Int32Grid>("density", {{{0, 0, 0}, 7}})),
         "density", 1, "Unsupported OpenVDB grid type", 2},
        {"empty grid", vdb(MakeGrid<openvdb::FloatGrid>("density", {})), "density", 1, "", 12},
        {"box too large for a dense buffer",
         vdb(MakeGrid<openvdb::FloatGrid>(
             "density", {{{-1500000000, 0, 0}, 1.0f}, {{1500000000, 0, 0}, 1.0f}})),
         "density", 3, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = _dir.path(std::string(c.name) + ".vdb").string();
        const std::string raw = _dir.path(std::string(c.name) + ".raw").string();
        c.make(path);
        const ProgramRun run = Read({"--raw", raw, path, c.grid});
        ASSERT_EQ(run.exitStatus, c.exitStatus) << run.err;
        EXPECT_FALSE(std::filesystem::exists(raw)) << "nothing to write without a buffer";

        // The last line is the program's own report and names the input file; the lines before it
        // must be warnings. Taking it off first lets the rest be checked and counted by
        // themselves.
        std::vector<std::string> lines = _Lines(run.err);
        ASSERT_FALSE(lines.empty());
        const std::string last = lines.back();
        lines.pop_back();
        // rfind with start position 0 can match only at the front, so this is a prefix test.
        EXPECT_EQ(last.rfind("kelvdb-read: " + path + ": ", 0), 0u) << last;
        for (const std::string& line : lines) {
            EXPECT_TRUE(_IsWarningLine(line)) << line;
        }
        if (!c.warning.empty()) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(c.warning), std::string::npos) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty());
        }

        if (c.exitStatus == 3) {
            EXPECT_EQ(run.out, "");
            EXPECT_NE(last.find("std::length_error"), std::string::npos) << last;
            continue;
        }
        const std::optional<HostJson> json = ParseHostJson(run.out);
        ASSERT_TRUE(json) << run.out;
        EXPECT_FALSE(json->read);
        EXPECT_EQ(json->width, 0);
        EXPECT_EQ(json->height, 0);
        // Depth is 1 even though width and height are 0, so a reader must not take a non-zero
        // depth as a sign of data.
        EXPECT_EQ(json->depth, 1);
        EXPECT_EQ(json->format, c.format);
        EXPECT_FALSE(json->hasRawBuffer);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(json->min[axis], _emptyMin);
            EXPECT_EQ(json->max[axis], -_emptyMin);
        }
        for (int i = 0; i < 16; ++i) {
            // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so the expected matrix
            // is the identity.
            EXPECT_EQ(json->matrix[i], i % 5 == 0 ? 1.0 : 0.0) << "entry " << i;
        }
    }
}

TEST_F(HostRead, FailuresOutsideTheReadGiveOneLineAndStatusTwo)
{
    const std::string missingPlugin = _dir.path("none.so").string();
    // The parent folders are not created, so opening this path for writing fails.
    const std::string unwritable = _dir.path("no/such/folder/out.raw").string();
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string says;
    };
    // Arguments that start with a dash are taken as options, which is why -5 is reported as
    // unknown and not as a bad number. 18446744073709551616 is 2 to the power 64, one more than an
    // unsigned 64-bit integer holds. An empty value after --plugin counts as missing.
    const Case cases[] = {
        {"no arguments", {}, "FILE and GRID are required"},
        {"no grid", {_sample}, "FILE and GRID are required"},
        {"too many arguments", {_sample, "density", "0", "1"}, "too many arguments"},
        {"unknown option", {"--verbose", _sample, "density"}, "unknown option --verbose"},
        {"raw without a path", {_sample, "density", "--raw"}, "--raw needs a value"},
        {"plug-in without a path", {"--plugin", "", _sample, "density"}, "--plugin needs a value"},
        {"target not a number", {_sample, "density", "12kB"}, "TARGET_BYTES must be a byte count"},
        {"negative target", {_sample, "density", "-5"}, "unknown option -5"},
        {"target too large", {_sample, "density", "18446744073709551616"}, "is too large"},
        {"missing plug-in", {"--plugin", missingPlugin, _sample, "density"}, missingPlugin},
        {"module that is not the plug-in", {"--plugin", KELVDB_OTHER_MODULE, _sample, "density"},
         "no type KelOpenVDB_TextureData is registered"},
        {"registration that throws",
         {"--plugin", KELVDB_THROWING_MODULE, _sample, "density"},
         "std::runtime_error while registering: no types today"},
        {"registration that throws an int",
         {"--plugin", KELVDB_THROWING_NON_STANDARD_MODULE, _sample, "density"},
         "int while registering"},
        {"unwritable raw output", {"--raw", unwritable, _sample, "density"}, unwritable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = Read(c.args);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_EQ(run.out, "");
        const std::vector<std::string> lines = _Lines(run.err);
        // Fatal, because the checks below index the first line.
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0].rfind("kelvdb-read: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
    }
}

TEST_F(HostRead, DebugOutputGoesToStandardErrorOnly)
{
    const ProgramRun plain = Read({_sample, "density"});
    const ProgramRun debug = Read({"--debug", _sample, "density"});
    ASSERT_EQ(debug.exitStatus, 0) << debug.err;
    // Standard output must stay the same with --debug, so that a caller can still parse it.
    EXPECT_EQ(debug.out, plain.out);
    EXPECT_EQ(plain.err, "");
    EXPECT_NE(debug.err.find("[VdbTextureData] Path: " + _sample + " GridName: density\n"),
              std::string::npos)
        << debug.err;
}

} // namespace
} // namespace plat::test
