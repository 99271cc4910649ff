// Three-dimensional field texture data, read from a file on request, and the factory base through
// which the platform makes it for a registered type.
#pragma once

#include "base/ez/bbox3d.h"
#include "base/sys/export.h"
#include "base/ub/type.h"
#include "imaging/kel/format.h"

#include <memory>
#include <string>

namespace plat {

class SYS_API KelFieldTextureData {
public:
    KelFieldTextureData() = default;
    KelFieldTextureData(const KelFieldTextureData&) = delete;
    KelFieldTextureData& operator=(const KelFieldTextureData&) = delete;
    virtual ~KelFieldTextureData();

    // Voxel index range of the buffer, with the index-to-world matrix.
    virtual const EzBBox3d& GetBoundingBox() const = 0;
    virtual int ResizedWidth() const = 0;
    virtual int ResizedHeight() const = 0;
    virtual int ResizedDepth() const = 0;
    virtual KelFormat GetFormat() const = 0;
    virtual bool Read() = 0;
    virtual bool HasRawBuffer() const = 0;
    // Texels with x varying fastest, then y, then z; null when there is no buffer.
    virtual const void* GetRawBuffer() const = 0;
};

using KelFieldTextureDataSharedPtr = std::shared_ptr<KelFieldTextureData>;

class SYS_API KelFieldTextureDataFactoryBase : public UbType::FactoryBase {
public:
    ~KelFieldTextureDataFactoryBase() override;

    virtual KelFieldTextureDataSharedPtr _New(const std::string& filePath,
                                              const std::string& fieldName, int fieldIndex,
                                              const std::string& fieldPurpose,
                                              unsigned long targetMemory) const = 0;
};

} // namespace plat
