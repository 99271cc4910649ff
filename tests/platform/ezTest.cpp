// Ez: SetDiagonal sets all sixteen elements, operator*= multiplies left by the argument, and the
// default box is the empty range with identity matrices.
#include "base/ez/bbox3d.h"
#include "base/ez/matrix4d.h"
#include "base/ez/range3d.h"
#include "base/ez/vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>
#include <string>

namespace plat {

// Failures show the matrix row by row.
void PrintTo(const EzMatrix4d& m, std::ostream* os)
{
    // A separator goes before each row and column except the first, so none trails. An identity
    // matrix prints as "1 0 0 0 | 0 1 0 0 | 0 0 1 0 | 0 0 0 1".
    for (int r = 0; r < 4; ++r) {
        *os << (r ? " | " : "");
        for (int c = 0; c < 4; ++c) {
            *os << (c ? " " : "") << m(r, c);
        }
    }
}

} // namespace plat

namespace plat::test {
namespace {

using Rows = double[4][4];

// Fills the matrix through m(r, c), so the other tests can write matrices as literals.
// StorageIsRowMajor ties this indexing to the order of data().
EzMatrix4d Matrix(const Rows& rows)
{
    // The loops assign all sixteen elements, so the result doesn't depend on what the default
    // constructor leaves in them.
    EzMatrix4d m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            m(r, c) = rows[r][c];
        }
    }
    return m;
}

// A matrix whose every element is garbage: NaN, so that a stale element cannot pass.
EzMatrix4d Garbage()
{
    EzMatrix4d m;
    for (int i = 0; i < 16; ++i) {
        m.data()[i] = std::numeric_limits<double>::quiet_NaN();
    }
    return m;
}

// NaN is unequal to everything, zero included, so an element left over from Garbage() fails here
// wherever it stands. Exact comparison is right because the expected values are stored, not
// computed.
void ExpectDiagonal(const EzMatrix4d& m, const double (&diagonal)[4])
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(m(r, c), r == c ? diagonal[r] : 0.0) << "element " << r << ", " << c;
        }
    }
}

TEST(EzMatrix4d, StorageIsRowMajor)
{
    const Rows rows = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}};
    const EzMatrix4d m = Matrix(rows);
    // The element at row r, column c was given the value 4 * r + c, so data()[i] equals i just
    // when rows lie one after another. With columns first, data()[6] would be row 2, column 1,
    // which holds 9.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m.data()[i], i);
    }
}

TEST(EzMatrix4d, SetDiagonalWithADoubleSetsAllSixteenElements)
{
    EzMatrix4d m = Garbage();
    // Comparing addresses shows that the call returns the matrix itself and not a copy, so that
    // calls can be chained.
    EXPECT_EQ(&m.SetDiagonal(2.5), &m);
    ExpectDiagonal(m, {2.5, 2.5, 2.5, 2.5});
}

TEST(EzMatrix4d, SetDiagonalWithAVectorSetsAllSixteenElements)
{
    EzMatrix4d m = Garbage();
    // Four different values, one negative and one fractional, would reveal components that were
    // swapped, repeated or truncated on their way to the diagonal.
    EXPECT_EQ(&m.SetDiagonal(EzVec4d(1, -2, 3.5, 4)), &m);
    ExpectDiagonal(m, {1, -2, 3.5, 4});
}

struct ProductCase {
    const char* name;
    Rows left;
    Rows right;
    Rows product; // left x right
};

void PrintTo(const ProductCase& c, std::ostream* os)
{
    *os << c.name;
}

class EzMatrix4dProductTest : public testing::TestWithParam<ProductCase> {};

TEST_P(EzMatrix4dProductTest, TimesEqualsIsLeftTimesArgument)
{
    EzMatrix4d m = Matrix(GetParam().left);
    const EzMatrix4d right = Matrix(GetParam().right);
    EXPECT_EQ(&(m *= right), &m);
    // The factors are small integers, so sums and products are exact in double and the matrices
    // can be compared without a tolerance.
    EXPECT_EQ(m, Matrix(GetParam().product));
    // The argument must come out of the multiplication as it went in.
    EXPECT_EQ(right, Matrix(GetParam().right));
}

// The first two cases hold the same factors in both orders. Row 0, column 0 of "General" is 2*1 +
// 1*3 + 0*0 + 3*4 = 17, while the reverse order gives 1*2 + 0*0 + 2*5 + 0*1 = 12, so a swapped
// multiplication can't pass. The last two differ in the bottom row: a translation by 1, 2, 3 stays
// so after a scaling, but becomes 2, 4, 6 when the scaling follows.
INSTANTIATE_TEST_SUITE_P(
    Pairs, EzMatrix4dProductTest,
    testing::Values(ProductCase{"General",
                                {{2, 1, 0, 3}, {0, 1, 4, 0}, {5, 0, 1, 2}, {1, 2, 3, 1}},
                                {{1, 0, 2, 0}, {3, 1, 0, 1}, {0, 2, 1, 0}, {4, 0, 0, 1}},
                                {{17, 1, 4, 4}, {3, 9, 4, 1}, {13, 2, 11, 2}, {11, 8, 5, 3}}},
                    ProductCase{"GeneralReversed",
                                {{1, 0, 2, 0}, {3, 1, 0, 1}, {0, 2, 1, 0}, {4, 0, 0, 1}},
                                {{2, 1, 0, 3}, {0, 1, 4, 0}, {5, 0, 1, 2}, {1, 2, 3, 1}},
                                {{12, 1, 2, 7}, {7, 6, 7, 10}, {5, 2, 9, 2}, {9, 6, 3, 13}}},
                    // Row vectors: scaling first, then the translation in the last row, unscaled.
                    ProductCase{"ScaleThenTranslate",
                                {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}},
                                {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}},
                                {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}}},
                    ProductCase{"TranslateThenScale",
                                {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}},
                                {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}},
                                {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {2, 4, 6, 1}}}),
    testing::PrintToStringParamName());

TEST(EzMatrix4d, TimesEqualsItself)
{
    const Rows rows = {{2, 1, 0, 3}, {0, 1, 4, 0}, {5, 0, 1, 2}, {1, 2, 3, 1}};
    const Rows square = {{7, 9, 13, 9}, {20, 1, 8, 8}, {17, 9, 7, 19}, {18, 5, 14, 10}};
    EzMatrix4d m = Matrix(rows);
    // Here the argument is also the destination, so the old elements must be read before they are
    // overwritten. Row 2, column 0 is 5*2 + 0*0 + 1*5 + 2*1 = 17; if row 0 already held its new 7,
    // the sum would be 42.
    m *= m;
    EXPECT_EQ(m, Matrix(square));
}

TEST(EzBBox3d, DefaultIsTheEmptyRangeWithIdentityMatrices)
{
    // Made over garbage, so that every element that the constructor leaves alone shows.
    alignas(EzBBox3d) unsigned char storage[sizeof(EzBBox3d)];
    // With all bits set, each double in the storage reads as NaN.
    std::memset(storage, 0xff, sizeof storage);
    // Without parentheses after the type, the object is default-initialized: no zero-filling comes
    // before the constructor, which could hide a member it leaves unset.
    const EzBBox3d* box = new (storage) EzBBox3d;

    // The largest float, held as a double. The empty range is inverted, with its minimum at +limit
    // and its maximum at -limit, so any ordinary point lies below the one and above the other.
    const double limit = 3.4028234663852886e38;
    EXPECT_EQ(limit, static_cast<double>(std::numeric_limits<float>::max()));
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(box->GetRange().GetMin()[axis], limit) << "axis " << axis;
        EXPECT_EQ(box->GetRange().GetMax()[axis], -limit) << "axis " << axis;
    }
    EXPECT_TRUE(box->GetRange().IsEmpty());
    ExpectDiagonal(box->GetMatrix(), {1, 1, 1, 1});
    ExpectDiagonal(box->GetSecondMatrix(), {1, 1, 1, 1});
    EXPECT_FALSE(box->IsDegenerate());
    EXPECT_FALSE(box->HasZeroAreaPrimitives());
    // An object made by placement new isn't destroyed automatically, and its storage is a local
    // array, so the destructor is called by hand and nothing is deleted.
    box->~EzBBox3d();
}

TEST(EzBBox3d, SetMatricesAndSetRange)
{
    EzBBox3d box;
    EzMatrix4d m;
    m.SetDiagonal(EzVec4d(2, 3, 4, 1));
    // An element off the diagonal makes the matrix more than a scaling, so losing the bottom row
    // would show.
    m(3, 0) = 7;
    box._SetMatrices(m);
    EXPECT_EQ(box.GetMatrix(), m);
    // The minimum is below the maximum on all three axes, which is what turns IsEmpty from true to
    // false.
    box.SetRange(EzRange3d(EzVec3d(-1, -2, -3), EzVec3d(1, 2, 3)));
    EXPECT_EQ(box.GetRange().GetMin(), EzVec3d(-1, -2, -3));
    EXPECT_EQ(box.GetRange().GetMax(), EzVec3d(1, 2, 3));
    EXPECT_FALSE(box.GetRange().IsEmpty());
}

} // namespace
} // namespace plat::test
