// A range with the matrix that places it in the world. The stand-in leaves its second matrix (the
// platform's inverse) at the identity and its two flags unset: nothing that runs here reads them.
#pragma once

#include "base/ez/matrix4d.h"
#include "base/ez/range3d.h"

namespace plat {

class EzBBox3d {
public:
    EzBBox3d() : _isDegenerate(false), _hasZeroAreaPrimitives(false)
    {
        _matrix.SetDiagonal(1.0);
        _inverse.SetDiagonal(1.0);
    }

    const EzRange3d& GetRange() const { return _box; }
    void SetRange(const EzRange3d& range) { _box = range; }
    const EzMatrix4d& GetMatrix() const { return _matrix; }
    // The platform's inverse, which the stand-in keeps at the identity; for tests.
    const EzMatrix4d& GetSecondMatrix() const { return _inverse; }
    bool IsDegenerate() const { return _isDegenerate; }
    bool HasZeroAreaPrimitives() const { return _hasZeroAreaPrimitives; }

    void _SetMatrices(const EzMatrix4d& matrix) { _matrix = matrix; }

private:
    EzRange3d _box;
    EzMatrix4d _matrix;
    EzMatrix4d _inverse;
    bool _isDegenerate;
    bool _hasZeroAreaPrimitives;
};

} // namespace plat
