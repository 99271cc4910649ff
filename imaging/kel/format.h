// Texel formats of field textures.
#pragma once

namespace plat {

enum KelFormat {
    KelFormatUnset = 2, // nothing read yet
    KelFormatFloat32 = 12,
    KelFormatFloat32Vec3 = 14,
    KelFormatFloat64 = 16,
    KelFormatFloat64Vec3 = 18,
};

} // namespace plat
