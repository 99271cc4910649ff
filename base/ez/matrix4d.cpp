/*
 * Fills, multiplies and compares 4x4 matrices; the scalar fill goes through the vector one.
 */
#include "base/ez/matrix4d.h"

namespace plat {

EzMatrix4d& EzMatrix4d::SetDiagonal(double s)
{
    return SetDiagonal(EzVec4d(s, s, s, s));
}

EzMatrix4d& EzMatrix4d::SetDiagonal(const EzVec4d& d)
{
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            (*this)(row, column) = row == column ? d[row] : 0.0;
        }
    }
    return *this;
}

EzMatrix4d& EzMatrix4d::operator*=(const EzMatrix4d& m)
{
    // Into a copy, so that m may be this matrix itself.
    EzMatrix4d product;
    // For row vectors the product applies this matrix first and m second: v x (this x m) equals (v
    // x this) x m.
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                sum += (*this)(row, k) * m(k, column);
            }
            product(row, column) = sum;
        }
    }
    return *this = product;
}

bool EzMatrix4d::operator==(const EzMatrix4d& m) const
{
    for (int i = 0; i < 16; ++i) {
        // Exact comparison: 0.0 equals -0.0, and a NaN element makes a matrix unequal even to
        // itself.
        if (_m[i] != m._m[i]) {
            return false;
        }
    }
    return true;
}

} // namespace plat
