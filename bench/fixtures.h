// The benchmark's input files: four grids of the sizes that matter for the load path, written once
// with OpenVDB's default compression and reused while they exist.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plat::bench {

struct Fixture {
    std::string name;
    std::filesystem::path path;
    std::string gridName;
};

// Writes the files that `dir` does not hold yet and returns all four.
std::vector<Fixture> PrepareFixtures(const std::filesystem::path& dir);

} // namespace plat::bench
