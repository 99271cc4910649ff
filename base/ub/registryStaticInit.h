// The per-source-file registry object of a library: it tells the per-library registry that the
// library UB_LIBRARY_NAME was loaded, and again when it is unloaded. Hold one per source file
// through SysStaticInit.
#pragma once

#include "base/sys/staticInit.h"
#include "base/ub/registry.h"

namespace plat {
namespace {

struct Ub_RegistryStaticInit {
    Ub_RegistryStaticInit() { Ub_RegistryInitCtor(UB_LIBRARY_NAME); }
    ~Ub_RegistryStaticInit() { Ub_RegistryInitDtor(UB_LIBRARY_NAME); }
};

} // namespace
} // namespace plat
