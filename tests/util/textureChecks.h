// Checks of what a host reads back from a field texture data object: its unread state, a
// snapshot to show that a failed Read changed nothing, and the dense buffer compared bit for bit
// with OpenVDB's own accessor.
#pragma once

#include "base/ez/matrix4d.h"
#include "base/ez/range3d.h"
#include "imaging/kel/fieldTextureData.h"
#include "tests/util/gridTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace plat::test {

// Width 0, height 0, depth 1, format 2, no buffer, the empty range and identity matrices.
void ExpectUnread(const KelFieldTextureData& data);

// Everything a host can read of an object, with a copy of its buffer's bytes.
struct TextureSnapshot {
    int width;
    int height;
    int depth;
    KelFormat format;
    bool hasBuffer;
    const void* buffer;
    std::vector<unsigned char> bytes;
    EzRange3d range;
    EzMatrix4d matrix;
};
TextureSnapshot TakeSnapshot(const KelFieldTextureData& data, size_t bytesPerTexel);
// The object shows exactly what the snapshot holds, buffer address and bytes included.
void ExpectUnchanged(const TextureSnapshot& before, const KelFieldTextureData& data);

EzMatrix4d ToEzMatrix(const openvdb::math::Mat4d& matrix);
// The index-to-world matrix of a grid with a linear transform, in the platform's form.
EzMatrix4d GridMatrix(const openvdb::GridBase& grid);
// Element by element, each difference named.
void ExpectMatrixEq(const EzMatrix4d& expected, const EzMatrix4d& actual);
// diag(f, f, f, 1) x m.
EzMatrix4d ScaledOnTheLeft(double f, const EzMatrix4d& m);

void ExpectRangeEq(const openvdb::CoordBBox& box, const EzRange3d& range);

// Every texel of the object's buffer, x fastest, then y, then z, over `box`, compared bit for bit
// with grid.tree().getValue at its voxel. Also checks the dimensions against the box.
template <class GridType>
void ExpectTexelsMatchGrid(const KelFieldTextureData& data, const GridType& grid,
                           const openvdb::CoordBBox& box)
{
    using ValueType = typename GridType::ValueType;
    const openvdb::Coord dim = box.dim();
    ASSERT_EQ(data.ResizedWidth(), dim.x());
    ASSERT_EQ(data.ResizedHeight(), dim.y());
    ASSERT_EQ(data.ResizedDepth(), dim.z());
    ASSERT_TRUE(data.HasRawBuffer());
    const unsigned char* bytes = static_cast<const unsigned char*>(data.GetRawBuffer());
    size_t index = 0;
    size_t mismatches = 0;
    for (int k = box.min().z(); k <= box.max().z(); ++k) {
        for (int j = box.min().y(); j <= box.max().y(); ++j) {
            for (int i = box.min().x(); i <= box.max().x(); ++i, ++index) {
                const ValueType expected = grid.tree().getValue(openvdb::Coord(i, j, k));
                if (std::memcmp(bytes + index * sizeof(ValueType), &expected, sizeof(ValueType)) != 0) {
                    if (++mismatches <= 5) {
                        ValueType actual;
                        std::memcpy(&actual, bytes + index * sizeof(ValueType), sizeof(ValueType));
                        ADD_FAILURE() << "texel " << index << " at voxel (" << i << ", " << j << ", "
                                      << k << "): " << actual << ", OpenVDB gives " << expected;
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << index << " texels";
}

// The texel at one element index of the buffer.
template <class ValueType> ValueType TexelAt(const KelFieldTextureData& data, size_t index)
{
    ValueType value;
    std::memcpy(&value, static_cast<const unsigned char*>(data.GetRawBuffer()) + index * sizeof(ValueType),
                sizeof(ValueType));
    return value;
}

template <class ValueType> bool SameBits(const ValueType& a, const ValueType& b)
{
    return std::memcmp(&a, &b, sizeof(ValueType)) == 0;
}

} // namespace plat::test
