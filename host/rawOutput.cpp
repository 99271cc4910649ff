/*
 * Dumps the texels with no header, so a reader needs the dimensions and format from elsewhere,
 * such as the JSON.
 */
#include "host/rawOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace plat {

size_t TexelSize(KelFormat format)
{
    switch (format) {
    case KelFormatFloat32:
        return 4;
    case KelFormatFloat64:
        return 8;
    case KelFormatFloat32Vec3:
        return 12;
    case KelFormatFloat64Vec3:
        return 24;
    case KelFormatUnset:
        break;
    }
    return 0;
}

void WriteRawBuffer(const std::string& path, const KelFieldTextureData& data)
{
    // Widened before multiplying: 2048 x 1024 x 1024 voxels would already overflow int.
    const size_t bytes = size_t(data.ResizedWidth()) * size_t(data.ResizedHeight()) *
                         size_t(data.ResizedDepth()) * TexelSize(data.GetFormat());
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        throw RawOutputError("cannot write " + path + ": " + std::strerror(errno));
    }
    // Buffered bytes may fail only at fclose, so its result counts too. release() prevents a
    // second close; after a short fwrite the unique_ptr closes the file.
    if (std::fwrite(data.GetRawBuffer(), 1, bytes, file.get()) != bytes ||
        std::fclose(file.release()) != 0) {
        throw RawOutputError("cannot write " + path + ": " + std::strerror(errno));
    }
}

} // namespace plat
