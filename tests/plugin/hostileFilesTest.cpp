// Files that reach Read broken or all at once: valid files cut short (streamed ones too), an empty
// file, random bytes, and many objects reading on eight threads. A broken file ends in false with
// one warning and an unread object, never in an exception or a signal; concurrent reads agree
// with a lone one.
#include "host/sampleGrids.h"
#include "tests/util/capture.h"
#include "tests/util/fogGrids.h"
#include "tests/util/plugin.h"
#include "tests/util/textureChecks.h"
#include "tests/util/vdbFiles.h"
#include "tests/util/vdbLayout.h"

#include <openvdb/io/Stream.h>
#include <openvdb/tools/LevelSetSphere.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <optional>
#include <random>
#include <thread>

namespace plat::test {
namespace {

namespace fs = std::filesystem;
using openvdb::Coord;
using openvdb::CoordBBox;

constexpr int64_t kOpenWarningLine = 412;

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Every voxel of `box` active, with a value of its own.
template <class GridType> typename GridType::Ptr PatternGrid(const std::string& name, const CoordBBox& box)
{
    typename GridType::Ptr grid = GridType::create();
    grid->setName(name);
    typename GridType::Accessor accessor = grid->getAccessor();
    for (auto ijk = box.begin(); ijk; ++ijk) {
        accessor.setValue(*ijk, VoxelPattern<typename GridType::ValueType>(*ijk));
    }
    return grid;
}

// Small valid files, each with a grid "density" inside one leaf, so each grid costs about 10 KB
// (mostly the masks of the top internal node).
struct ValidFile {
    std::string name;
    std::function<openvdb::GridPtrVec()> grids;
};

void PrintTo(const ValidFile& file, std::ostream* out)
{
    *out << file.name;
}

std::vector<ValidFile> ValidFiles()
{
    const CoordBBox box(Coord(1, 0, 1), Coord(6, 3, 4));
    return {
        {"FloatFog", [box] { return openvdb::GridPtrVec{PatternGrid<openvdb::FloatGrid>("density", box)}; }},
        {"Vec3Fog", [box] { return openvdb::GridPtrVec{PatternGrid<openvdb::Vec3SGrid>("density", box)}; }},
        {"LevelSetSphere",
         [] {
             openvdb::FloatGrid::Ptr sphere =
                 openvdb::tools::createLevelSetSphere<openvdb::FloatGrid>(2.5f, {3.5f, 3.5f, 3.5f}, 1.0f, 1.5f);
             sphere->setName("density");
             return openvdb::GridPtrVec{sphere};
         }},
        // The cut falls in the second grid too, which Read does not even ask for.
        {"DensityBeforeAnotherGrid",
         [box] {
             return openvdb::GridPtrVec{PatternGrid<openvdb::FloatGrid>("density", box),
                                        PatternGrid<openvdb::DoubleGrid>("other", box)};
         }},
    };
}

// Read gives false after exactly one warning, that of the failed open, and leaves the object
// unread. Gives the warning's text after "Could not open OpenVDB file: ".
std::string RefusedOpenReason(const fs::path& path)
{
    WarningCapture warnings;
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "density");
    bool result = true;
    EXPECT_NO_THROW(result = data->Read());
    EXPECT_FALSE(result);
    ExpectUnread(*data);
    if (warnings.warnings().size() != 1u) {
        ADD_FAILURE() << warnings.warnings().size() << " warnings";
        return "";
    }
    const PostedWarning& warning = warnings.warnings()[0];
    EXPECT_EQ(warning.line, kOpenWarningLine) << warning.text;
    const std::string prefix = "Could not open OpenVDB file: ";
    EXPECT_EQ(warning.text.rfind(prefix, 0), 0u) << warning.text;
    return warning.text.substr(std::min(prefix.size(), warning.text.size()));
}

void ExpectRefusedOpen(const fs::path& path, const std::string& fragment)
{
    const std::string reason = RefusedOpenReason(path);
    EXPECT_NE(reason.find(fragment), std::string::npos) << reason;
}

class CutFile : public ::testing::TestWithParam<ValidFile> {};

TEST_P(CutFile, TenCutsSpreadOverTheFileAreRefusedAtOpen)
{
    TempDir dir;
    const fs::path whole = dir.path("whole.vdb");
    WriteVdb(whole, GetParam().grids());
    ASSERT_TRUE(NewTextureData(whole.string(), "density")->Read());
    const std::string bytes = ReadBytes(whole);
    for (size_t i = 0; i < 10; ++i) {
        const size_t length = 1 + i * (bytes.size() - 2) / 9;
        SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(bytes.size()) +
                     " bytes");
        const fs::path cut = dir.path("cut" + std::to_string(i) + ".vdb");
        WriteBytes(cut, bytes.substr(0, length));
        ExpectRefusedOpen(cut, cut.string() + " is truncated");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CutFile, ::testing::ValuesIn(ValidFiles()),
                         [](const auto& info) { return info.param.name; });

// Files whose header, metadata and grid descriptors are a fair share of their bytes.
struct HeadHeavyFile {
    std::string name;
    std::function<void(const fs::path&)> write;
};

void PrintTo(const HeadHeavyFile& file, std::ostream* out)
{
    *out << file.name;
}

std::vector<HeadHeavyFile> HeadHeavyFiles()
{
    return {
        {"MetadataOfSeveralTypes",
         [](const fs::path& path) {
             const CoordBBox box(Coord(0), Coord(2));
             openvdb::FloatGrid::Ptr density = PatternGrid<openvdb::FloatGrid>("density", box);
             density->insertMeta("units", openvdb::StringMetadata("kg/m^3"));
             density->insertMeta("samples", openvdb::Int32Metadata(4));
             openvdb::Vec3SGrid::Ptr velocity = PatternGrid<openvdb::Vec3SGrid>("velocity", box);
             velocity->insertMeta("scale", openvdb::FloatMetadata(0.5f));
             openvdb::MetaMap file;
             file.insertMeta("author", openvdb::StringMetadata("someone"));
             file.insertMeta("frame", openvdb::Int64Metadata(12));
             file.insertMeta("scale", openvdb::DoubleMetadata(2.5));
             file.insertMeta("origin", openvdb::Vec3DMetadata(openvdb::Vec3d(1.0, -2.0, 0.5)));
             file.insertMeta("final", openvdb::BoolMetadata(true));
             WriteVdb(path, {density, velocity}, file);
         }},
        {"Sample", [](const fs::path& path) { WriteVdb(path, MakeSampleGrids()); }},
    };
}

// What the first byte that a cut to `length` bytes drops belongs to.
std::string RegionAt(const VdbLayout& layout, std::streamoff length)
{
    if (length < layout.headerEnd) {
        return "the header";
    }
    if (length < layout.metadataEnd) {
        return "the file metadata";
    }
    if (layout.grids.empty() || length < layout.grids[0].descriptorBegin) {
        return "the grid count";
    }
    for (size_t i = 0; i < layout.grids.size(); ++i) {
        const std::string grid = "grid " + std::to_string(i);
        if (length < layout.grids[i].gridBegin) {
            return "the descriptor of " + grid;
        }
        if (length < layout.grids[i].gridEnd) {
            return grid;
        }
    }
    return "past the last grid";
}

// Every length from one byte to a little past each grid descriptor, and a few inside each grid.
std::vector<std::streamoff> CutLengths(const VdbLayout& layout)
{
    constexpr std::streamoff kMargin = 16;
    std::vector<std::streamoff> lengths;
    for (const VdbLayout::Grid& grid : layout.grids) {
        const std::streamoff first = lengths.empty() ? 1 : grid.descriptorBegin - kMargin;
        for (std::streamoff length = first; length <= grid.gridBegin + kMargin; ++length) {
            lengths.push_back(length);
        }
        for (std::streamoff quarter = 1; quarter <= 3; ++quarter) {
            lengths.push_back(grid.gridBegin + quarter * (grid.gridEnd - grid.gridBegin) / 4);
        }
    }
    lengths.push_back(layout.grids.back().gridEnd - 1);
    return lengths;
}

std::string TruncatedReason(const fs::path& path, std::streamoff length)
{
    return "IoError: " + path.string() + " is truncated: its " + std::to_string(length) +
           " bytes end before its grids do";
}

class CutHead : public ::testing::TestWithParam<HeadHeavyFile> {};

TEST_P(CutHead, EveryCutThroughHeaderMetadataAndDescriptorsAndSomeInsideTheGridsIsRefused)
{
    TempDir dir;
    const fs::path whole = dir.path("whole.vdb");
    GetParam().write(whole);
    ASSERT_TRUE(NewTextureData(whole.string(), "density")->Read());
    const VdbLayout layout = ReadVdbLayout(whole);
    const std::string bytes = ReadBytes(whole);
    ASSERT_EQ(layout.grids.back().gridEnd, std::streamoff(bytes.size()));
    const fs::path cut = dir.path("cut.vdb");
    for (const std::streamoff length : CutLengths(layout)) {
        SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(bytes.size()) +
                     " bytes, in " + RegionAt(layout, length));
        WriteBytes(cut, bytes.substr(0, size_t(length)));
        EXPECT_EQ(RefusedOpenReason(cut), TruncatedReason(cut, length));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CutHead, ::testing::ValuesIn(HeadHeavyFiles()),
                         [](const auto& info) { return info.param.name; });

// A file written as a stream says nowhere where its grids end, and open reads them whole.
TEST(HostileFiles, CutsOfAStreamedFileAreRefusedAtOpen)
{
    TempDir dir;
    const fs::path whole = dir.path("whole.vdb");
    {
        const CoordBBox box(Coord(0), Coord(2));
        std::ofstream out(whole, std::ios::binary);
        openvdb::io::Stream(out).write(
            openvdb::GridPtrVec{PatternGrid<openvdb::FloatGrid>("density", box),
                                PatternGrid<openvdb::Vec3SGrid>("velocity", box)});
    }
    ASSERT_TRUE(NewTextureData(whole.string(), "density")->Read());
    const std::string bytes = ReadBytes(whole);
    const fs::path cut = dir.path("cut.vdb");
    for (size_t length = 1; length < bytes.size(); length += length < 256 ? 1 : 61) {
        SCOPED_TRACE("cut to " + std::to_string(length) + " of " + std::to_string(bytes.size()) +
                     " bytes");
        WriteBytes(cut, bytes.substr(0, length));
        EXPECT_EQ(RefusedOpenReason(cut), TruncatedReason(cut, std::streamoff(length)));
    }
}

// OpenVDB's private copy of a file opened with delayed loading stays behind in its temporary
// folder when the file is empty; Read makes no such copy.
TEST(HostileFiles, EmptyFileLeavesNoTemporaryFileBehind)
{
    TempDir dir;
    const fs::path temporaryFolder = dir.path("openvdb-temp");
    fs::create_directory(temporaryFolder);
    const char* previous = std::getenv("OPENVDB_TEMP_DIR");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("OPENVDB_TEMP_DIR", temporaryFolder.c_str(), 1);

    const fs::path empty = dir.path("empty.vdb");
    WriteBytes(empty, "");
    ExpectRefusedOpen(empty, empty.string());
    EXPECT_TRUE(fs::is_empty(temporaryFolder));

    if (saved) {
        setenv("OPENVDB_TEMP_DIR", saved->c_str(), 1);
    } else {
        unsetenv("OPENVDB_TEMP_DIR");
    }
}

struct RandomFile {
    std::string name;
    std::string prefix; // kept in front of the random bytes
    size_t randomBytes;
    std::string fragment;
};

TEST(HostileFiles, RandomBytesAreRefusedAtOpen)
{
    TempDir dir;
    const fs::path valid = dir.path("valid.vdb");
    WriteVdb(valid, {PatternGrid<openvdb::FloatGrid>("density", CoordBBox(Coord(0), Coord(3)))});
    const std::string magicNumber = ReadBytes(valid).substr(0, 8);
    const std::vector<RandomFile> cases = {
        {"SixteenBytes", "", 16, "not a VDB file"},
        {"SixtyFourKiB", "", 64 << 10, "not a VDB file"},
        {"MagicNumberThenFourKiB", magicNumber, 4 << 10, "is truncated"},
    };
    std::mt19937 random(6);
    for (const RandomFile& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.prefix;
        for (size_t i = 0; i < c.randomBytes; ++i) {
            bytes.push_back(char(random()));
        }
        const fs::path path = dir.path(c.name + ".vdb");
        WriteBytes(path, bytes);
        ExpectRefusedOpen(path, c.fragment);
    }
}

// What a host reads of a successful Read, without the buffer's address.
struct ReadResult {
    int width, height, depth;
    KelFormat format;
    std::vector<unsigned char> bytes;
    EzRange3d range;
    EzMatrix4d matrix;
};

struct ReadJob {
    fs::path path;
    size_t bytesPerTexel;
    unsigned long targetMemory;
};

ReadResult ReadOnce(const ReadJob& job)
{
    const KelFieldTextureDataSharedPtr data = NewTextureData(job.path.string(), "density", job.targetMemory);
    if (!data->Read()) {
        return {};
    }
    const TextureSnapshot snapshot = TakeSnapshot(*data, job.bytesPerTexel);
    return {snapshot.width, snapshot.height, snapshot.depth, snapshot.format,
            snapshot.bytes, snapshot.range,  snapshot.matrix};
}

TEST(HostileFiles, ReadsOnEightThreadsAtOnceAgreeWithALoneRead)
{
    TempDir dir;
    const CoordBBox box(Coord(-3, -1, 0), Coord(12, 9, 7));
    WriteVdb(dir.path("float.vdb"), {PatternGrid<openvdb::FloatGrid>("density", box)});
    WriteVdb(dir.path("double.vdb"), {PatternGrid<openvdb::DoubleGrid>("density", box)});
    WriteVdb(dir.path("vec3.vdb"), {PatternGrid<openvdb::Vec3SGrid>("density", box)});
    const std::vector<ReadJob> jobs = {
        {dir.path("float.vdb"), 4, 0},
        {dir.path("double.vdb"), 8, 0},
        {dir.path("vec3.vdb"), 12, 0},
        // Down-sampled: OpenVDB's resampler runs on the same task scheduler.
        {dir.path("float.vdb"), 4, 1000},
    };
    std::vector<ReadResult> lone;
    for (const ReadJob& job : jobs) {
        lone.push_back(ReadOnce(job));
        ASSERT_FALSE(lone.back().bytes.empty());
    }

    // Every thread reads every job, each starting at another one, so that the same file and
    // different files are read at the same time.
    constexpr size_t kThreads = 8;
    std::promise<void> start;
    const std::shared_future<void> started = start.get_future().share();
    std::vector<std::vector<ReadResult>> results(kThreads);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            started.wait();
            for (size_t k = 0; k < jobs.size(); ++k) {
                results[t].push_back(ReadOnce(jobs[(t + k) % jobs.size()]));
            }
        });
    }
    start.set_value();
    for (std::thread& thread : threads) {
        thread.join();
    }

    for (size_t t = 0; t < kThreads; ++t) {
        for (size_t k = 0; k < jobs.size(); ++k) {
            const size_t j = (t + k) % jobs.size();
            SCOPED_TRACE("thread " + std::to_string(t) + ", " + jobs[j].path.filename().string() +
                         ", target " + std::to_string(jobs[j].targetMemory));
            const ReadResult& result = results[t][k];
            EXPECT_EQ(result.width, lone[j].width);
            EXPECT_EQ(result.height, lone[j].height);
            EXPECT_EQ(result.depth, lone[j].depth);
            EXPECT_EQ(result.format, lone[j].format);
            EXPECT_TRUE(result.bytes == lone[j].bytes);
            EXPECT_TRUE(result.range.GetMin() == lone[j].range.GetMin());
            EXPECT_TRUE(result.range.GetMax() == lone[j].range.GetMax());
            EXPECT_TRUE(result.matrix == lone[j].matrix);
        }
    }
}

} // namespace
} // namespace plat::test
