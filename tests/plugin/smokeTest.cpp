/*
 * Writes a two-voxel grid to a temporary file and checks that the plug-in reads it back as a dense
 * array over the active box.
 */
#include "tests/util/capture.h"
#include "tests/util/plugin.h"
#include "tests/util/vdbFiles.h"

#include <gtest/gtest.h>

namespace plat::test {
namespace {

TEST(PluginSmoke, ReadsAFloatGridIntoADenseBuffer)
{
    TempDir dir;
    const auto path = dir.path("one.vdb");
    WriteVdb(path, {MakeGrid<openvdb::FloatGrid>("density", {{{0, 0, 0}, 1.5f}, {{3, 1, 0}, 2.5f}})});
    const KelFieldTextureDataSharedPtr data = NewTextureData(path.string(), "density");
    ASSERT_TRUE(data->Read());
    EXPECT_EQ(data->ResizedWidth(), 4);
    EXPECT_EQ(data->ResizedHeight(), 2);
    EXPECT_EQ(data->ResizedDepth(), 1);
    EXPECT_EQ(data->GetFormat(), KelFormatFloat32);
    const float* texels = static_cast<const float*>(data->GetRawBuffer());
    EXPECT_EQ(texels[0], 1.5f);
    // The box (0, 0, 0) to (3, 1, 0) is 4 x 2 x 1 with x fastest, so its far corner lands at 3 + 4
    // * 1 = 7.
    EXPECT_EQ(texels[7], 2.5f);
}

} // namespace
} // namespace plat::test
