// A map that OpenVDB's own maps never are: linear, yet without an affine form. OpenVDB's
// Transform turns every linear map it is made from into an affine one, and would fail on this
// one, so an instance calls itself linear only once it has been read from a file; the instance
// that a test writes is not linear and stays as it is.
#pragma once

#include "tests/util/gridTypes.h"

#include <iosfwd>
#include <string>

namespace plat::test {

class NoAffineMap final : public openvdb::math::MapBase {
public:
    using Vec3d = openvdb::Vec3d;
    using Mat3d = openvdb::math::Mat3d;
    using Axis = openvdb::math::Axis;

    static std::string mapType() { return "KelTestNoAffineMap"; }
    static MapBase::Ptr create() { return MapBase::Ptr(new NoAffineMap); }
    // After openvdb::initialize, which would otherwise clear the registry again.
    static void Register()
    {
        openvdb::initialize();
        if (!openvdb::math::MapRegistry::isRegistered(mapType())) {
            openvdb::math::MapRegistry::registerMap(mapType(), &NoAffineMap::create);
        }
    }
    // A grid's transform made of one new instance.
    static openvdb::math::Transform::Ptr NewTransform()
    {
        return openvdb::math::Transform::Ptr(new openvdb::math::Transform(create()));
    }

    std::string type() const override { return mapType(); }
    bool isLinear() const override { return _read; }
    openvdb::SharedPtr<openvdb::math::AffineMap> getAffineMap() const override { return nullptr; }
    bool isEqual(const MapBase& other) const override { return other.type() == type(); }
    MapBase::Ptr copy() const override { return MapBase::Ptr(new NoAffineMap(*this)); }
    MapBase::Ptr inverseMap() const override { return copy(); }

    void read(std::istream&) override { _read = true; }
    void write(std::ostream&) const override {}
    std::string str() const override { return mapType(); }

    // The identity wherever OpenVDB asks.
    bool hasUniformScale() const override { return true; }
    Vec3d applyMap(const Vec3d& in) const override { return in; }
    Vec3d applyInverseMap(const Vec3d& in) const override { return in; }
    Vec3d applyIJT(const Vec3d& in) const override { return in; }
    Vec3d applyIJT(const Vec3d& in, const Vec3d&) const override { return in; }
    Mat3d applyIJC(const Mat3d& m) const override { return m; }
    Mat3d applyIJC(const Mat3d& m, const Vec3d&, const Vec3d&) const override { return m; }
    double determinant() const override { return 1.0; }
    double determinant(const Vec3d&) const override { return 1.0; }
    Vec3d voxelSize() const override { return Vec3d(1.0); }
    Vec3d voxelSize(const Vec3d&) const override { return Vec3d(1.0); }
    Vec3d applyJacobian(const Vec3d& in) const override { return in; }
    Vec3d applyJacobian(const Vec3d& in, const Vec3d&) const override { return in; }
    Vec3d applyInverseJacobian(const Vec3d& in) const override { return in; }
    Vec3d applyInverseJacobian(const Vec3d& in, const Vec3d&) const override { return in; }
    Vec3d applyJT(const Vec3d& in) const override { return in; }
    Vec3d applyJT(const Vec3d& in, const Vec3d&) const override { return in; }

    MapBase::Ptr preRotate(double, Axis) const override { return copy(); }
    MapBase::Ptr preTranslate(const Vec3d&) const override { return copy(); }
    MapBase::Ptr preScale(const Vec3d&) const override { return copy(); }
    MapBase::Ptr preShear(double, Axis, Axis) const override { return copy(); }
    MapBase::Ptr postRotate(double, Axis) const override { return copy(); }
    MapBase::Ptr postTranslate(const Vec3d&) const override { return copy(); }
    MapBase::Ptr postScale(const Vec3d&) const override { return copy(); }
    MapBase::Ptr postShear(double, Axis, Axis) const override { return copy(); }

private:
    bool _read = false;
};

} // namespace plat::test
