/*
 * Writes the grids and file metadata in one call, after initializing OpenVDB so its types are
 * registered.
 */
#include "tests/util/vdbFiles.h"

namespace plat::test {

void WriteVdb(const std::filesystem::path& path, const openvdb::GridPtrVec& grids,
              const openvdb::MetaMap& fileMetadata)
{
    openvdb::initialize();
    openvdb::io::File file(path.string());
    file.write(grids, fileMetadata);
    file.close();
}

} // namespace plat::test
