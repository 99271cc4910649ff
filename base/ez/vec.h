// Small vectors of doubles.
#pragma once

namespace plat {

// Groups of three or four doubles held by value; indexing is unchecked, so an index must stay
// within 0..2 or 0..3, and a vector declared without arguments or braces holds indeterminate
// values.
class EzVec3d {
public:
    EzVec3d() = default;
    EzVec3d(double x, double y, double z) : _v{x, y, z} {}

    double operator[](int i) const { return _v[i]; }
    double& operator[](int i) { return _v[i]; }
    bool operator==(const EzVec3d& o) const
    {
        return _v[0] == o._v[0] && _v[1] == o._v[1] && _v[2] == o._v[2];
    }

private:
    double _v[3];
};

class EzVec4d {
public:
    EzVec4d() = default;
    EzVec4d(double x, double y, double z, double w) : _v{x, y, z, w} {}

    double operator[](int i) const { return _v[i]; }
    double& operator[](int i) { return _v[i]; }

private:
    double _v[4];
};

} // namespace plat
