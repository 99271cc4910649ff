// A 4x4 matrix of doubles, stored row by row, applied to row vectors: the translation lies in the
// last row. A default-made matrix is not initialised.
#pragma once

#include "base/ez/vec.h"
#include "base/sys/export.h"

namespace plat {

class SYS_API EzMatrix4d {
public:
    EzMatrix4d() = default;

    EzMatrix4d& SetDiagonal(double s);
    EzMatrix4d& SetDiagonal(const EzVec4d& d);
    // this := this x m
    EzMatrix4d& operator*=(const EzMatrix4d& m);

    double operator()(int row, int column) const { return _m[4 * row + column]; }
    double& operator()(int row, int column) { return _m[4 * row + column]; }
    const double* data() const { return _m; }
    double* data() { return _m; }

    bool operator==(const EzMatrix4d& m) const;
    bool operator!=(const EzMatrix4d& m) const { return !(*this == m); }

private:
    double _m[16];
};

} // namespace plat
