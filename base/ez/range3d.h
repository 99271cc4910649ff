// An axis-aligned range of points; the default range is empty (its minimum lies above its
// maximum on every axis).
#pragma once

#include "base/ez/vec.h"

namespace plat {

class EzRange3d {
public:
    static constexpr double _emptyMin = 3.4028234663852886e38;

    EzRange3d() : _min(_emptyMin, _emptyMin, _emptyMin), _max(-_emptyMin, -_emptyMin, -_emptyMin) {}
    EzRange3d(const EzVec3d& min, const EzVec3d& max) : _min(min), _max(max) {}

    const EzVec3d& GetMin() const { return _min; }
    const EzVec3d& GetMax() const { return _max; }
    void SetMin(const EzVec3d& min) { _min = min; }
    void SetMax(const EzVec3d& max) { _max = max; }
    bool IsEmpty() const { return _min[0] > _max[0] || _min[1] > _max[1] || _min[2] > _max[2]; }

private:
    EzVec3d _min;
    EzVec3d _max;
};

} // namespace plat
