// kelvdb-read's --raw output: the dense buffer of a texture data object, as it lies in memory.
#pragma once

#include "imaging/kel/fieldTextureData.h"

#include <stdexcept>
#include <string>

namespace plat {

// Bytes of one texel; 0 for a format without texels.
size_t TexelSize(KelFormat format);

// Raised with a message that names the output file and what went wrong.
class RawOutputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes width x height x depth texels; the caller checks that there is a buffer.
void WriteRawBuffer(const std::string& path, const KelFieldTextureData& data);

} // namespace plat
