// The memory tags and timing scopes of whole reads: which open, in which order they end, and
// with which names.
#include "base/suvo/collector.h"
#include "base/ub/mallocTag.h"
#include "tests/util/capture.h"
#include "tests/util/fogGrids.h"
#include "tests/util/plugin.h"
#include "tests/util/vdbFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include <string>
#include <vector>

namespace plat::test {
namespace {

// Tag begins and ends as "+name" and "-name", on the reading thread.
class TagTrace {
public:
    // The observer captures this object's address, so a trace must stay where it was built and
    // must not be copied. The observer it displaces is kept for the destructor to put back.
    TagTrace()
    {
        UbMallocTag::_doTagging = true;
        _previous = UbMallocTag::SetObserver([this](bool begin, const std::string& name) {
            _events.push_back((begin ? "+" : "-") + name);
        });
    }
    ~TagTrace()
    {
        // The observer goes first, since it writes to _events, which dies with this object.
        // Tagging is then set to off, not to an earlier state, so a trace built inside another
        // would end the outer one's tagging too.
        UbMallocTag::SetObserver(_previous);
        UbMallocTag::_doTagging = false;
    }
    const std::vector<std::string>& events() const { return _events; }

private:
    std::vector<std::string> _events;
    UbMallocTag::Observer _previous;
};

// Scope events as "function" or "function/scope name", in the order the scopes ended.
class ScopeTrace {
public:
    ScopeTrace()
    {
        // The collector is shared by the whole process. Clearing it before it is enabled keeps
        // events of earlier reads out of scopes().
        UbSingleton<SuvoCollector>::GetInstance().Clear();
        SuvoCollector::SetEnabled(true);
    }
    ~ScopeTrace() { SuvoCollector::SetEnabled(false); }

    // Reads the collector without clearing it, so it can be called again. The checks use EXPECT
    // because the ASSERT macros cannot return from a function that gives a value.
    std::vector<std::string> scopes() const
    {
        std::vector<std::string> names;
        for (const SuvoEvent& event : UbSingleton<SuvoCollector>::GetInstance().GetEvents()) {
            EXPECT_EQ(event.kind, SuvoEventKindTimedScope);
            EXPECT_LE(event.beginTime, event.endTime);
            std::string name = event.key->function;
            // A scope without a name of its own has a null scopeName and is listed by function
            // alone, as "_LoadGrid"; a named one becomes "_LoadGrid/Opening VDB file".
            if (event.key->scopeName) {
                name += std::string("/") + event.key->scopeName;
            }
            names.push_back(name);
        }
        return names;
    }
};

// dir must be declared before path, because path's initializer already calls it. The constructor
// body runs last and writes the file that both describe.
struct FloatFile {
    TempDir dir;
    std::string path = dir.path("fog.vdb").string();
    FloatFile() { WriteVdb(path, {MakeFogBox<openvdb::FloatGrid>("fog", {{0, 0, 0}, {7, 7, 7}}, 1.f)}); }
};

TEST(DiagnosticsTrace, FullReadEndsScopesInnermostFirst)
{
    FloatFile file;
    const KelFieldTextureDataSharedPtr data = NewTextureData(file.path, "fog");
    ScopeTrace trace;
    ASSERT_TRUE(data->Read());
    // The list goes by end, not by begin: _LoadGrid stands after the steps that finish before it
    // does, and Read, the outermost scope, comes last.
    const std::vector<std::string> expected = {
        "_LoadGrid/Opening VDB file",
        "_LoadGrid/Closing VDB file",
        "_ComputeTreeBoundingBox",
        "_LoadGrid",
        "_DenseGridHolder/KelOpenVDB_TextureData: Copy to dense",
        "New",
        "Read",
    };
    EXPECT_EQ(trace.scopes(), expected);
}

TEST(DiagnosticsTrace, DownSamplingScopeHoldsTheResampling)
{
    FloatFile file;
    // The box holds 8 x 8 x 8 floats, 2048 bytes when dense, so a target of 100 makes Read
    // resample.
    const KelFieldTextureDataSharedPtr data = NewTextureData(file.path, "fog", 100);
    ScopeTrace trace;
    ASSERT_TRUE(data->Read());
    // Compared with a full read, three entries are added between _LoadGrid and the dense copy. The
    // second _ComputeTreeBoundingBox belongs to the resampled grid, which needs a box of its own.
    const std::vector<std::string> expected = {
        "_LoadGrid/Opening VDB file",
        "_LoadGrid/Closing VDB file",
        "_ComputeTreeBoundingBox",
        "_LoadGrid",
        "_ComputeTreeBoundingBox",
        "GetResampled",
        "Read/Down-sampling",
        "_DenseGridHolder/KelOpenVDB_TextureData: Copy to dense",
        "New",
        "Read",
    };
    EXPECT_EQ(trace.scopes(), expected);
}

TEST(DiagnosticsTrace, FailedOpenEndsItsScopes)
{
    TempDir dir;
    const KelFieldTextureDataSharedPtr data = NewTextureData(dir.path("missing.vdb").string(), "fog");
    WarningCapture warnings;
    ScopeTrace scopes;
    TagTrace tags;
    EXPECT_FALSE(data->Read());
    // Nothing is closed, measured or copied after the failed open, yet the scopes already begun
    // still end, inner before outer.
    const std::vector<std::string> expectedScopes = {"_LoadGrid/Opening VDB file", "_LoadGrid",
                                                     "Read"};
    EXPECT_EQ(scopes.scopes(), expectedScopes);
    // This must be an ASSERT, since fixed positions are read next. Two begins fill positions 0 and
    // 1, and their ends follow in reverse at 2 and 3.
    ASSERT_EQ(tags.events().size(), 4u);
    // Finding the text at position 0 checks only how the tag's name begins, which leaves the rest
    // of the signature open.
    EXPECT_EQ(tags.events()[2].find("-plat::{anonymous}::_GridHolderBase* "), 0u) << tags.events()[2];
    EXPECT_EQ(tags.events()[3], "-kelOpenVDB");
}

TEST(DiagnosticsTrace, ExceptionFromTheDenseStepStillEndsEveryScope)
{
    TempDir dir;
    const std::string path = dir.path("wide.vdb").string();
    // The two voxels span 2147483647 + 2147483648 + 1 = 4294967296 positions along x, more than an
    // int can count, while the file itself stays small.
    WriteVdb(path, {MakeGrid<openvdb::FloatGrid>("wide", {{{INT32_MIN, 0, 0}, 1.f},
                                                          {{INT32_MAX, 0, 0}, 2.f}})});
    const KelFieldTextureDataSharedPtr data = NewTextureData(path, "wide");
    ScopeTrace scopes;
    TagTrace tags;
    EXPECT_THROW(data->Read(), std::length_error);
    // The copy scope is absent because the exception comes before it opens. New and Read appear
    // because unwinding the stack ends them.
    const std::vector<std::string> expected = {
        "_LoadGrid/Opening VDB file", "_LoadGrid/Closing VDB file", "_ComputeTreeBoundingBox",
        "_LoadGrid", "New", "Read"};
    EXPECT_EQ(scopes.scopes(), expected);
    EXPECT_TRUE(UbMallocTag::GetOpenTags().empty());
}

TEST(DiagnosticsTrace, ScopesRecordNothingWhileTheCollectorIsOff)
{
    FloatFile file;
    const KelFieldTextureDataSharedPtr data = NewTextureData(file.path, "fog");
    // The collector may still hold events of earlier tests. After this, an empty list proves that
    // this read recorded nothing.
    UbSingleton<SuvoCollector>::GetInstance().Clear();
    ASSERT_TRUE(data->Read());
    EXPECT_TRUE(UbSingleton<SuvoCollector>::GetInstance().GetEvents().empty());
}

TEST(DiagnosticsTrace, TagsNestInTheirTwoLevels)
{
    FloatFile file;
    const KelFieldTextureDataSharedPtr data = NewTextureData(file.path, "fog");
    TagTrace trace;
    ASSERT_TRUE(data->Read());
    const std::vector<std::string>& events = trace.events();
    // The events form two groups of eight, each an outer pair of tags around an inner pair. The
    // fixed positions below depend on this count.
    ASSERT_EQ(events.size(), 16u);
    // _LoadGrid's own tag, with "readGrid" inside it.
    EXPECT_EQ(events[0], "+kelOpenVDB");
    EXPECT_NE(events[1].find("_LoadGrid(const std::string&, const std::string&)"), std::string::npos)
        << events[1];
    const std::vector<std::string> readGrid = {"+kelOpenVDB", "+readGrid", "-readGrid",
                                               "-kelOpenVDB"};
    EXPECT_EQ(std::vector<std::string>(events.begin() + 2, events.begin() + 6), readGrid);
    // Dropping the leading "+" leaves the bare name, so the end must carry exactly the name that
    // began.
    EXPECT_EQ(events[6], "-" + events[1].substr(1));
    EXPECT_EQ(events[7], "-kelOpenVDB");
    // The dense holder's constructor tag, with "Copy to dense" inside it.
    EXPECT_EQ(events[8], "+kelOpenVDB");
    EXPECT_NE(events[9].find("_DenseGridHolder<GridType>::_DenseGridHolder("), std::string::npos)
        << events[9];
    const std::vector<std::string> copy = {"+kelOpenVDB", "+Copy to dense", "-Copy to dense",
                                           "-kelOpenVDB"};
    EXPECT_EQ(std::vector<std::string>(events.begin() + 10, events.begin() + 14), copy);
    EXPECT_EQ(events[14], "-" + events[9].substr(1));
    EXPECT_EQ(events[15], "-kelOpenVDB");
    EXPECT_TRUE(UbMallocTag::GetOpenTags().empty());
}

} // namespace
} // namespace plat::test
