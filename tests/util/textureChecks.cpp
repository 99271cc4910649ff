/*
 * Compares what a texture data object reports with expected values, using non-fatal checks so that
 * one run can show several differences. A snapshot is taken before a step that should leave the
 * object alone and compared afterwards; it keeps the buffer's address and a copy of its bytes,
 * since the address alone would not reveal a rewrite in place. The other helpers bring OpenVDB
 * matrices and boxes into a comparable form.
 */
#include "tests/util/textureChecks.h"

namespace plat::test {

void ExpectUnread(const KelFieldTextureData& data)
{
    EXPECT_EQ(data.ResizedWidth(), 0);
    EXPECT_EQ(data.ResizedHeight(), 0);
    EXPECT_EQ(data.ResizedDepth(), 1);
    EXPECT_EQ(int(data.GetFormat()), 2);
    EXPECT_FALSE(data.HasRawBuffer());
    EXPECT_EQ(data.GetRawBuffer(), nullptr);
    const EzRange3d& range = data.GetBoundingBox().GetRange();
    for (int axis = 0; axis < 3; ++axis) {
        // The empty range is inverted, its minimum above its maximum on each axis.
        EXPECT_EQ(range.GetMin()[axis], 3.4028234663852886e38) << "axis " << axis;
        EXPECT_EQ(range.GetMax()[axis], -3.4028234663852886e38) << "axis " << axis;
    }
    EzMatrix4d identity;
    identity.SetDiagonal(1.0);
    ExpectMatrixEq(identity, data.GetBoundingBox().GetMatrix());
}

TextureSnapshot TakeSnapshot(const KelFieldTextureData& data, size_t bytesPerTexel)
{
    TextureSnapshot snapshot{data.ResizedWidth(), data.ResizedHeight(), data.ResizedDepth(),
                             data.GetFormat(), data.HasRawBuffer(), data.GetRawBuffer(), {},
                             data.GetBoundingBox().GetRange(), data.GetBoundingBox().GetMatrix()};
    if (snapshot.buffer) {
        // Widening before multiplying keeps the product out of int: 2 x 3 x 4 texels of 4 bytes
        // give 96. A bytesPerTexel larger than the real texel would read past the buffer.
        const size_t size = size_t(snapshot.width) * size_t(snapshot.height) * size_t(snapshot.depth) *
                            bytesPerTexel;
        const unsigned char* bytes = static_cast<const unsigned char*>(snapshot.buffer);
        snapshot.bytes.assign(bytes, bytes + size);
    }
    return snapshot;
}

void ExpectUnchanged(const TextureSnapshot& before, const KelFieldTextureData& data)
{
    EXPECT_EQ(data.ResizedWidth(), before.width);
    EXPECT_EQ(data.ResizedHeight(), before.height);
    EXPECT_EQ(data.ResizedDepth(), before.depth);
    EXPECT_EQ(data.GetFormat(), before.format);
    EXPECT_EQ(data.HasRawBuffer(), before.hasBuffer);
    EXPECT_EQ(data.GetRawBuffer(), before.buffer);
    // A changed address has already failed above, and the copied size may not fit another buffer.
    if (before.buffer && data.GetRawBuffer() == before.buffer) {
        EXPECT_EQ(std::memcmp(data.GetRawBuffer(), before.bytes.data(), before.bytes.size()), 0)
            << "the buffer's bytes changed";
    }
    const EzRange3d& range = data.GetBoundingBox().GetRange();
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(range.GetMin()[axis], before.range.GetMin()[axis]) << "axis " << axis;
        EXPECT_EQ(range.GetMax()[axis], before.range.GetMax()[axis]) << "axis " << axis;
    }
    ExpectMatrixEq(before.matrix, data.GetBoundingBox().GetMatrix());
}

EzMatrix4d ToEzMatrix(const openvdb::math::Mat4d& matrix)
{
    EzMatrix4d result;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            result(row, column) = matrix(row, column);
        }
    }
    return result;
}

EzMatrix4d GridMatrix(const openvdb::GridBase& grid)
{
    // The map must have an affine form; NoAffineMap returns null here.
    return ToEzMatrix(grid.transform().baseMap()->getAffineMap()->getMat4());
}

void ExpectMatrixEq(const EzMatrix4d& expected, const EzMatrix4d& actual)
{
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            // Exact, without tolerance: 0.0 equals -0.0, but NaN never matches.
            EXPECT_EQ(actual(row, column), expected(row, column))
                << "element (" << row << ", " << column << ")";
        }
    }
}

EzMatrix4d ScaledOnTheLeft(double f, const EzMatrix4d& m)
{
    // The copy keeps the last row as it is. With f = 2, a row 0 of (1, 0, 0, 5) becomes (2, 0, 0,
    // 10), so translation scales too.
    EzMatrix4d result = m;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            result(row, column) = f * m(row, column);
        }
    }
    return result;
}

void ExpectRangeEq(const openvdb::CoordBBox& box, const EzRange3d& range)
{
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(range.GetMin()[axis], double(box.min()[axis])) << "axis " << axis;
        // The box's maximum is inclusive: voxels 0 to 7 give 7, not 8.
        EXPECT_EQ(range.GetMax()[axis], double(box.max()[axis])) << "axis " << axis;
    }
}

} // namespace plat::test
