#include "imaging/plugin/kelOpenVDB/vdbTextureData.h"

#include "base/suvo/scope.h"
#include "base/ub/mallocTag.h"
#include "base/ub/registry.h"
#include "base/ub/registryStaticInit.h"
#include "base/ub/type.h"
#include "base/ub/warning.h"
#include "imaging/plugin/kelOpenVDB/debugCodes.h"

#include <openvdb/io/GridDescriptor.h>
#include <openvdb/openvdb.h>
#include <openvdb/tools/Dense.h>
#include <openvdb/tools/GridTransformer.h>
#include <openvdb/tools/Interpolation.h>

#include <sys/mman.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

namespace plat {
namespace {

SysStaticInit<Ub_RegistryStaticInit> _registryStaticInit;

UB_REGISTRY_FUNCTION(UbType, 55)
{
    UbType type = UbType::Define<KelOpenVDB_TextureData, UbType::Bases<KelFieldTextureData>>();
    std::unique_ptr<UbType::FactoryBase> factory(new KelOpenVDB_TextureDataFactory);
    type.SetFactory(std::move(factory));
}

// Voxel counts per axis, 0 for an empty box. Unlike CoordBBox::dim they do not wrap for boxes
// wider than INT_MAX voxels.
std::array<uint64_t, 3> _VoxelCounts(const openvdb::math::CoordBBox& box)
{
    if (box.empty()) {
        return {0, 0, 0};
    }
    std::array<uint64_t, 3> counts;
    for (int axis = 0; axis < 3; ++axis) {
        counts[axis] = uint64_t(int64_t(box.max()[axis]) - int64_t(box.min()[axis]) + 1);
    }
    return counts;
}

// Saturates, so that a size too large to count still exceeds every target.
uint64_t _SaturatingProduct(std::initializer_list<uint64_t> factors)
{
    uint64_t product = 1;
    for (const uint64_t factor : factors) {
        if (__builtin_mul_overflow(product, factor, &product)) {
            return UINT64_MAX;
        }
    }
    return product;
}

int _ClampToInt(uint64_t count)
{
    return count > uint64_t(INT_MAX) ? INT_MAX : int(count);
}

std::string _Describe(const openvdb::math::CoordBBox& box)
{
    std::ostringstream text;
    text << box;
    return text.str();
}

// The factor that divides an axis of d voxels into a whole number of new voxels, two fewer than
// fit at factor a, and at least one.
double _ResamplingAdjustment(int d, double a)
{
    const double q = std::floor(double(d) / a);
    int n = int(q) - 2;
    if (n <= 0) {
        n = 1;
    }
    return double(d) / double(n);
}

template <class ValueT> struct _TexelFormat;
template <> struct _TexelFormat<float> {
    static constexpr KelFormat value = KelFormatFloat32;
};
template <> struct _TexelFormat<double> {
    static constexpr KelFormat value = KelFormatFloat64;
};
template <> struct _TexelFormat<openvdb::math::Vec3<float>> {
    static constexpr KelFormat value = KelFormatFloat32Vec3;
};
template <> struct _TexelFormat<openvdb::math::Vec3<double>> {
    static constexpr KelFormat value = KelFormatFloat64Vec3;
};

EzMatrix4d _ExtractTransformFromGrid(const openvdb::GridBase::Ptr& grid)
{
    EzMatrix4d result;
    const openvdb::math::Transform::ConstPtr transform = grid->constTransformPtr();
    if (!transform) {
        result.SetDiagonal(1.0);
        return result;
    }
    if (!transform->isLinear()) {
        UB_WARNING_AT_LINE(148, "OpenVDB grid has non-linear transform which is not supported");
        result.SetDiagonal(1.0);
        return result;
    }
    const openvdb::math::MapBase::ConstPtr map = transform->baseMap();
    const openvdb::math::AffineMap::Ptr affine = map->getAffineMap();
    if (!affine) {
        UB_WARNING_AT_LINE(161, "OpenVDB grid has non-affine map which is not supported");
        result.SetDiagonal(1.0);
        return result;
    }
    const openvdb::math::Mat4d matrix = affine->getMat4();
    std::copy(matrix.asPointer(), matrix.asPointer() + 16, result.data());
    return result;
}

// One uninitialised array for a dense buffer. From one huge page up it starts on a huge-page
// boundary and asks for transparent huge pages: the parallel first touch then faults 512 times
// less often, and freeing a large buffer takes milliseconds rather than a tenth of a second.
template <class ValueT> class _DenseArray {
public:
    explicit _DenseArray(uint64_t count)
    {
        constexpr size_t hugePage = size_t(2) << 20;
        const size_t bytes = size_t(count) * sizeof(ValueT);
        const size_t alignment = bytes >= hugePage ? hugePage : alignof(std::max_align_t);
        if (bytes > SIZE_MAX - alignment) {
            throw std::bad_alloc();
        }
        // aligned_alloc wants a whole number of alignments.
        const size_t rounded = (bytes + alignment - 1) / alignment * alignment;
        _data.reset(static_cast<ValueT*>(std::aligned_alloc(alignment, rounded)));
        if (!_data) {
            throw std::bad_alloc();
        }
        if (alignment == hugePage) {
            // Only advice: where huge pages are not offered, small pages serve as before.
            madvise(_data.get(), rounded, MADV_HUGEPAGE);
        }
    }

    ValueT* get() const { return _data.get(); }

private:
    struct _Free {
        void operator()(ValueT* data) const { std::free(data); }
    };
    std::unique_ptr<ValueT, _Free> _data;
};

template <class GridType>
class _DenseGridHolder final : public KelOpenVDB_TextureData_DenseGridHolderBase {
public:
    using GridPtr = typename GridType::Ptr;
    using ValueType = typename GridType::ValueType;

    // Null for an empty box. Throws std::length_error for a box that no array can hold, before
    // anything is allocated.
    static _DenseGridHolder* New(const GridPtr& grid, const openvdb::math::CoordBBox& bbox)
    {
        SUVO_SCOPE_FUNCTION();
        if (bbox.empty()) {
            return nullptr;
        }
        const std::array<uint64_t, 3> counts = _VoxelCounts(bbox);
        const uint64_t bytes = _SaturatingProduct({counts[0], counts[1], counts[2], sizeof(ValueType)});
        // A saturated byte count never fits.
        if (counts[0] > INT_MAX || counts[1] > INT_MAX || counts[2] > INT_MAX ||
            bytes >= uint64_t(SIZE_MAX)) {
            throw std::length_error("voxel box " + _Describe(bbox) + " is too large for a dense buffer");
        }
        return new _DenseGridHolder(grid, bbox);
    }

    _DenseGridHolder(const GridPtr& grid, const openvdb::math::CoordBBox& bbox)
        : _array(bbox.volume()), _dense(bbox, _array.get())
    {
        UbMallocTag::Auto2 tag("kelOpenVDB", __PRETTY_FUNCTION__);
        SUVO_SCOPE("KelOpenVDB_TextureData: Copy to dense");
        UbMallocTag::Auto2 copyTag("kelOpenVDB", "Copy to dense");
        openvdb::tools::copyToDense(*grid, _dense, /*serial=*/false);
    }

    const openvdb::math::CoordBBox& GetTreeBoundingBox() const override { return _dense.bbox(); }
    const void* GetData() const override { return _dense.data(); }

private:
    // Declared before the dense view over it, so that it is made first and freed last.
    const _DenseArray<ValueType> _array;
    openvdb::tools::Dense<ValueType, openvdb::tools::LayoutXYZ> _dense;
};

// One OpenVDB grid of a supported voxel type with the bounding box of its active voxels.
class _GridHolderBase {
public:
    explicit _GridHolderBase(const openvdb::GridBase::Ptr& grid)
        : _treeBoundingBox(_ComputeTreeBoundingBox(grid))
    {
    }
    virtual ~_GridHolderBase() = default;

    virtual EzMatrix4d GetGridTransform() const = 0;
    virtual void GetMetadata(int* bytesPerTexel, KelFormat* format) const = 0;
    virtual _GridHolderBase* GetResampled(const EzMatrix4d& matrix) = 0;
    virtual KelOpenVDB_TextureData_DenseGridHolderBase* GetDense() const = 0;

    // Null, after a warning, when no supported type takes the grid; null without one for no grid.
    static _GridHolderBase* New(const openvdb::GridBase::Ptr& grid);

    static openvdb::math::CoordBBox _ComputeTreeBoundingBox(const openvdb::GridBase::Ptr& grid)
    {
        SUVO_SCOPE_FUNCTION();
        return grid->evalActiveVoxelBoundingBox();
    }

    const openvdb::math::CoordBBox _treeBoundingBox;
};

template <class GridType> class _GridHolder final : public _GridHolderBase {
public:
    using ValueType = typename GridType::ValueType;

    // Null when there is no grid or the grid is of another type.
    static _GridHolderBase* New(const openvdb::GridBase::Ptr& grid)
    {
        if (!grid || !grid->isType<GridType>()) {
            return nullptr;
        }
        return new _GridHolder(openvdb::StaticPtrCast<GridType>(grid));
    }

    EzMatrix4d GetGridTransform() const override { return _ExtractTransformFromGrid(_grid); }

    void GetMetadata(int* bytesPerTexel, KelFormat* format) const override
    {
        *bytesPerTexel = int(sizeof(ValueType));
        *format = _TexelFormat<ValueType>::value;
    }

    _GridHolderBase* GetResampled(const EzMatrix4d& matrix) override
    {
        SUVO_SCOPE_FUNCTION();
        // The empty grid is made by the source's own class, called through the base, and cleared of
        // the metadata it copies: GridType::create would compile each grid class and its tree into
        // this unit once more (libopenvdb holds them), at two minutes and a gigabyte a type under
        // the sanitizers. The resampler gives it the source's background.
        const openvdb::GridBase& source = *_grid;
        const openvdb::GridBase::Ptr blank = source.copyGridWithNewTree();
        blank->clearMetadata();
        const typename GridType::Ptr resampled = openvdb::StaticPtrCast<GridType>(blank);
        openvdb::math::Mat4d openvdbMatrix;
        std::copy(matrix.data(), matrix.data() + 16, openvdbMatrix.asPointer());
        resampled->setTransform(openvdb::math::Transform::createLinearTransform(openvdbMatrix));
        openvdb::tools::resampleToMatch<openvdb::tools::BoxSampler>(*_grid, *resampled);
        return New(resampled);
    }

    KelOpenVDB_TextureData_DenseGridHolderBase* GetDense() const override
    {
        return _DenseGridHolder<GridType>::New(_grid, _treeBoundingBox);
    }

private:
    explicit _GridHolder(const typename GridType::Ptr& grid) : _GridHolderBase(grid), _grid(grid) {}

    const typename GridType::Ptr _grid;
};

_GridHolderBase* _GridHolderBase::New(const openvdb::GridBase::Ptr& grid)
{
    if (!grid) {
        return nullptr;
    }
    // Owned until it is returned: printing the debug message may throw.
    using Owned = std::unique_ptr<_GridHolderBase>;
    Owned holder;
    if ((holder = Owned(_GridHolder<openvdb::FloatGrid>::New(grid)))) {
        UB_DEBUG_MSG(KELOPENVDB_DEBUG_TEXTURE, "[VdbTextureData] Grid is holding floats\n");
    } else if ((holder = Owned(_GridHolder<openvdb::DoubleGrid>::New(grid)))) {
        UB_DEBUG_MSG(KELOPENVDB_DEBUG_TEXTURE, "[VdbTextureData] Grid is holding doubles\n");
    } else if ((holder = Owned(_GridHolder<openvdb::Vec3SGrid>::New(grid)))) {
        UB_DEBUG_MSG(KELOPENVDB_DEBUG_TEXTURE, "[VdbTextureData] Grid is holding float vectors\n");
    } else if ((holder = Owned(_GridHolder<openvdb::Vec3DGrid>::New(grid)))) {
        UB_DEBUG_MSG(KELOPENVDB_DEBUG_TEXTURE, "[VdbTextureData] Grid is holding double vectors\n");
    } else {
        UB_WARNING_AT_LINE(393, "Unsupported OpenVDB grid type");
    }
    return holder.release();
}

// io::File::open accepts a file cut short: its stream silently runs out, and OpenVDB's readers go
// on with lengths that were never read (gigabytes of allocation, made-up grid types). The grid
// descriptors say where each grid ends, but io::File keeps them private, so this reads them first
// with the readers that io::Archive gives its subclasses, in the order that open does, from a
// stream that throws at the first read past the end, before any reader can use what it missed.
class _TruncationCheck final : public openvdb::io::Archive {
public:
    // Throws IoError when the file ends before its header, metadata, descriptors or grids do.
    // What open refuses before it reads a byte (no file, a folder, an empty file) or at the magic
    // number is left to open, which says why in its own words.
    static void Run(const std::string& filePath)
    {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(filePath, error);
        if (error || size == 0) {
            return;
        }
        std::ifstream in(filePath, std::ios_base::in | std::ios_base::binary);
        if (!in) {
            return;
        }
        in.exceptions(std::ios_base::failbit | std::ios_base::badbit);
        _TruncationCheck check;
        try {
            try {
                check.readHeader(in);
            } catch (const openvdb::IoError&) {
                return; // not a VDB file
            }
            if (check._ReadsToTheLastGrid(in, std::streamoff(size))) {
                return;
            }
        } catch (const std::ios_base::failure&) {
            // The file ran out.
        }
        OPENVDB_THROW(openvdb::IoError,
                      filePath << " is truncated: its " << size << " bytes end before its grids do");
    }

private:
    bool _ReadsToTheLastGrid(std::istream& in, std::streamoff size)
    {
        setFormatVersion(in);
        openvdb::MetaMap().readMeta(in);
        const int32_t count = readGridCount(in);
        for (int32_t i = 0; i < count; ++i) {
            openvdb::io::GridDescriptor descriptor;
            const openvdb::GridBase::Ptr grid = descriptor.read(in);
            if (!inputHasGridOffsets()) {
                // A streamed file says nowhere where its grids end, and open reads them whole:
                // only reading them all here first shows that they are there. When a cut stops
                // the tree reader, it loses the node it was reading; open would read garbage.
                readGrid(grid, descriptor, in);
            } else if (descriptor.getEndPos() > size) {
                return false;
            } else {
                descriptor.seekToEnd(in);
            }
        }
        return true;
    }
};

_GridHolderBase* _LoadGrid(const std::string& filePath, const std::string& gridName)
{
    UbMallocTag::Auto2 tag("kelOpenVDB", __PRETTY_FUNCTION__);
    SUVO_SCOPE_FUNCTION();
    openvdb::initialize();
    openvdb::io::File file(filePath);
    // Without OpenVDB's private copy: Read consumes the grid before it returns, so the copy would
    // only guard against the file changing during Read, at a third of a large read's time.
    file.setCopyMaxBytes(0);
    {
        SUVO_SCOPE("Opening VDB file");
        try {
            _TruncationCheck::Run(filePath);
            file.open(/*delayLoad=*/true, openvdb::io::MappedFile::Notifier());
        } catch (const openvdb::IoError& error) {
            UB_WARNING_AT_LINE(412, "Could not open OpenVDB file: %s", error.what());
            return nullptr;
        } catch (const openvdb::LookupError& error) {
            UB_WARNING_AT_LINE(416, "Could not parse OpenVDB file: %s", error.what());
            return nullptr;
        }
    }
    if (!file.hasGrid(gridName)) {
        UB_WARNING_AT_LINE(423, "OpenVDB file %s has no grid %s", filePath.c_str(),
                           gridName.c_str());
        return nullptr;
    }
    openvdb::GridBase::Ptr grid;
    {
        UbMallocTag::Auto2 readTag("kelOpenVDB", "readGrid");
        grid = file.readGrid(gridName);
    }
    {
        SUVO_SCOPE("Closing VDB file");
        file.close();
    }
    return _GridHolderBase::New(grid);
}

} // namespace

KelOpenVDB_TextureData_DenseGridHolderBase::~KelOpenVDB_TextureData_DenseGridHolderBase() = default;

KelOpenVDB_TextureData::KelOpenVDB_TextureData(const std::string& filePath,
                                               const std::string& gridName,
                                               unsigned long targetMemory)
    : _filePath(filePath), _gridName(gridName), _targetMemory(targetMemory), _resizedWidth(0),
      _resizedHeight(0), _resizedDepth(1), _format(KelFormatUnset)
{
}

KelOpenVDB_TextureData::~KelOpenVDB_TextureData() = default;

const EzBBox3d& KelOpenVDB_TextureData::GetBoundingBox() const
{
    return _boundingBox;
}

int KelOpenVDB_TextureData::ResizedWidth() const
{
    return _resizedWidth;
}

int KelOpenVDB_TextureData::ResizedHeight() const
{
    return _resizedHeight;
}

int KelOpenVDB_TextureData::ResizedDepth() const
{
    return _resizedDepth;
}

KelFormat KelOpenVDB_TextureData::GetFormat() const
{
    return _format;
}

bool KelOpenVDB_TextureData::HasRawBuffer() const
{
    return GetRawBuffer() != nullptr;
}

const void* KelOpenVDB_TextureData::GetRawBuffer() const
{
    return _denseGrid ? _denseGrid->GetData() : nullptr;
}

bool KelOpenVDB_TextureData::Read()
{
    SUVO_SCOPE_FUNCTION();
    UB_DEBUG_MSG(KELOPENVDB_DEBUG_TEXTURE, "[VdbTextureData] Path: %s GridName: %s\n",
                 _filePath.c_str(), _gridName.c_str());

    // Owned only for this call, and released on every way out.
    std::unique_ptr<_GridHolderBase> holder(_LoadGrid(_filePath, _gridName));
    if (!holder) {
        return false;
    }
    EzMatrix4d gridMatrix = holder->GetGridTransform();
    int bytesPerTexel = 0;
    holder->GetMetadata(&bytesPerTexel, &_format);

    const std::array<uint64_t, 3> native = _VoxelCounts(holder->_treeBoundingBox);
    const int nx = _ClampToInt(native[0]);
    const int ny = _ClampToInt(native[1]);
    const int nd = native[2] > 0 ? _ClampToInt(native[2]) : 1;
    const uint64_t nativeSize =
        _SaturatingProduct({native[0], native[1], native[2], uint64_t(bytesPerTexel)});
    UB_DEBUG_MSG(KELOPENVDB_DEBUG_TEXTURE, "[VdbTextureData] Native dimensions %d x %d x %d\n", nx,
                 ny, nd);

    if (_targetMemory != 0 && nativeSize > _targetMemory) {
        SUVO_SCOPE("Down-sampling");
        const double approximate = std::cbrt(double(nativeSize) / double(_targetMemory));
        UB_DEBUG_MSG(KELOPENVDB_DEBUG_TEXTURE, "[VdbTextureData] Approximate scaling factor %f\n",
                     approximate);
        const double fx = _ResamplingAdjustment(nx, approximate);
        const double fy = _ResamplingAdjustment(ny, approximate);
        const double fz = _ResamplingAdjustment(nd, approximate);
        double factor = fx;
        if (fy < factor) {
            factor = fy;
        }
        if (fz < factor) {
            factor = fz;
        }
        UB_DEBUG_MSG(KELOPENVDB_DEBUG_TEXTURE, "[VdbTextureData] Scaling by factor %f\n", factor);
        // Scales index coordinates before the grid's own matrix applies.
        EzMatrix4d scaled;
        scaled.SetDiagonal(EzVec4d(factor, factor, factor, 1.0));
        scaled *= gridMatrix;
        gridMatrix = scaled;
        holder.reset(holder->GetResampled(gridMatrix));
    }

    _denseGrid.reset(holder->GetDense());
    if (!_denseGrid) {
        _resizedWidth = 0;
        _resizedHeight = 0;
        _resizedDepth = 1;
        return false;
    }

    const openvdb::math::CoordBBox& box = _denseGrid->GetTreeBoundingBox();
    _boundingBox.SetRange(EzRange3d(EzVec3d(box.min().x(), box.min().y(), box.min().z()),
                                    EzVec3d(box.max().x(), box.max().y(), box.max().z())));
    _boundingBox._SetMatrices(gridMatrix);
    const openvdb::math::Coord dim = box.dim();
    _resizedWidth = dim.x();
    _resizedHeight = dim.y();
    _resizedDepth = dim.z();
    const uint64_t size = _SaturatingProduct({uint64_t(_resizedWidth), uint64_t(_resizedHeight),
                                              uint64_t(_resizedDepth), uint64_t(bytesPerTexel)});
    UB_DEBUG_MSG(KELOPENVDB_DEBUG_TEXTURE,
                 "[VdbTextureData] Resized dimensions %d x %d x %d (size: %zd, target: %zd)\n",
                 _resizedWidth, _resizedHeight, _resizedDepth, size_t(size), size_t(_targetMemory));
    UB_DEBUG_MSG(KELOPENVDB_DEBUG_TEXTURE, "[VdbTextureData] %s",
                 _targetMemory != 0 && size > _targetMemory
                     ? "WARNING: the target memory was EXCEEDED"
                     : "Target memory was met.");
    return true;
}

KelFieldTextureDataSharedPtr
KelOpenVDB_TextureDataFactory::_New(const std::string& filePath, const std::string& fieldName,
                                    int, const std::string&, unsigned long targetMemory) const
{
    return std::make_shared<KelOpenVDB_TextureData>(filePath, fieldName, targetMemory);
}

} // namespace plat
