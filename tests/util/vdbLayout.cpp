/*
 * Walks a VDB file in stored order, header, metadata, grid count, then descriptors, and notes
 * stream positions on the way. Grid contents are skipped, not decoded.
 */
#include "tests/util/vdbLayout.h"

#include <openvdb/io/GridDescriptor.h>
#include <openvdb/openvdb.h>

#include <fstream>
#include <stdexcept>

namespace plat::test {
namespace {

// io::Archive keeps the header and grid count readers for its subclasses.
class LayoutReader : public openvdb::io::Archive {
public:
    VdbLayout Read(std::istream& in)
    {
        VdbLayout layout;
        readHeader(in);
        // Later reads from this stream depend on the version that readHeader found.
        setFormatVersion(in);
        layout.headerEnd = in.tellg();
        // Parsed only to move the stream past it.
        openvdb::MetaMap().readMeta(in);
        layout.metadataEnd = in.tellg();
        if (!inputHasGridOffsets()) {
            throw std::invalid_argument("the file has no grid offsets");
        }
        for (int32_t i = 0, count = readGridCount(in); i < count; ++i) {
            const std::streamoff descriptorBegin = in.tellg();
            openvdb::io::GridDescriptor descriptor;
            descriptor.read(in);
            layout.grids.push_back(
                {descriptorBegin, descriptor.getGridPos(), descriptor.getEndPos()});
            // Jumps over the grid's data to the next descriptor.
            descriptor.seekToEnd(in);
        }
        return layout;
    }
};

} // namespace

VdbLayout ReadVdbLayout(const std::filesystem::path& path)
{
    openvdb::initialize();
    std::ifstream in(path, std::ios::binary);
    // A failed open throws here, and a truncated file throws during reading instead of yielding
    // positions of -1.
    in.exceptions(std::ios::failbit | std::ios::badbit);
    return LayoutReader().Read(in);
}

} // namespace plat::test
