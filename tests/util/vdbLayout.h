// Where the parts of a VDB file lie, as OpenVDB's own readers find them.
#pragma once

#include <filesystem>
#include <ios>
#include <vector>

namespace plat::test {

struct VdbLayout {
    std::streamoff headerEnd;
    std::streamoff metadataEnd; // where the grid count begins
    struct Grid {
        std::streamoff descriptorBegin;
        std::streamoff gridBegin; // where the descriptor ends
        std::streamoff gridEnd;
    };
    std::vector<Grid> grids;
};

// Of a whole file with grid offsets, as io::File writes it.
VdbLayout ReadVdbLayout(const std::filesystem::path& path);

} // namespace plat::test
