// A module whose type registration throws, as a broken plug-in's might: a standard exception, or
// with KELVDB_THROW_NON_STANDARD an int.
#include "base/ub/registry.h"
#include "base/ub/type.h"

#include <stdexcept>

namespace plat {
namespace {

UB_REGISTRY_FUNCTION(UbType, 1)
{
#ifdef KELVDB_THROW_NON_STANDARD
    throw 42;
#else
    throw std::runtime_error("no types today");
#endif
}

} // namespace
} // namespace plat
