// The plug-in's debug switch.
#pragma once

#include "base/ub/debug.h"

#include <cstdint>

namespace plat {

enum KELOPENVDB_DEBUG_TEXTURE__DebugCodes : int32_t {
    // Used as an array index, so codes count up from 0.
    KELOPENVDB_DEBUG_TEXTURE = 0,
};

// Declared here so that including files use the definitions in debugCodes.cpp.
template <> UbDebug::_Node UbDebug::_Data<KELOPENVDB_DEBUG_TEXTURE__DebugCodes>::nodes[];
template <>
const char* const UbDebug::_Data<KELOPENVDB_DEBUG_TEXTURE__DebugCodes>::names[];

} // namespace plat
