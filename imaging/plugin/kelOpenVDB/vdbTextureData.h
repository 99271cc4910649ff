// Field texture data read from one grid of an OpenVDB file: the grid's active bounding box
// copied into one dense buffer (x fastest, then y, then z), down-sampled first when the buffer
// would exceed a non-zero memory target.
#pragma once

#include "base/ez/bbox3d.h"
#include "imaging/kel/fieldTextureData.h"

#include <openvdb/math/Coord.h>

#include <memory>
#include <string>

namespace plat {

// Owns one dense buffer over one non-empty voxel bounding box.
class KelOpenVDB_TextureData_DenseGridHolderBase {
public:
    virtual const openvdb::math::CoordBBox& GetTreeBoundingBox() const = 0;
    // The texel at the box's minimum corner.
    virtual const void* GetData() const = 0;
    virtual ~KelOpenVDB_TextureData_DenseGridHolderBase();
};

class KelOpenVDB_TextureData : public KelFieldTextureData {
public:
    KelOpenVDB_TextureData(const std::string& filePath, const std::string& gridName,
                           unsigned long targetMemory);
    ~KelOpenVDB_TextureData() override;

    const EzBBox3d& GetBoundingBox() const override;
    int ResizedWidth() const override;
    int ResizedHeight() const override;
    int ResizedDepth() const override;
    KelFormat GetFormat() const override;
    bool Read() override;
    bool HasRawBuffer() const override;
    const void* GetRawBuffer() const override;

private:
    std::string _filePath;
    std::string _gridName;
    unsigned long _targetMemory;
    int _resizedWidth;
    int _resizedHeight;
    int _resizedDepth;
    KelFormat _format;
    EzBBox3d _boundingBox;
    std::unique_ptr<KelOpenVDB_TextureData_DenseGridHolderBase> _denseGrid;
};

class KelOpenVDB_TextureDataFactory : public KelFieldTextureDataFactoryBase {
public:
    KelFieldTextureDataSharedPtr _New(const std::string& filePath, const std::string& fieldName,
                                      int fieldIndex, const std::string& fieldPurpose,
                                      unsigned long targetMemory) const override;
};

} // namespace plat
