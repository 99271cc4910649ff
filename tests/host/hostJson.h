// kelvdb-read's standard output, read back strictly: exactly the documented object and nothing
// else, with numbers in JSON's own grammar.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace plat::test {

struct HostJson {
    bool read;
    int width;
    int height;
    int depth;
    int format;
    bool hasRawBuffer;
    std::array<double, 3> min;
    std::array<double, 3> max;
    std::array<double, 16> matrix;
};

// Empty when the text is not one such object followed by a newline.
std::optional<HostJson> ParseHostJson(const std::string& text);

} // namespace plat::test
