/*
 * Defines the storage behind the debug switch and registers it by name, so that
 * UbDebug::SetEnabled can find it once the "UbDebug" registrations have run.
 */
#include "imaging/plugin/kelOpenVDB/debugCodes.h"

#include "base/ub/enum.h"
#include "base/ub/registry.h"
#include "base/ub/registryStaticInit.h"

#include <typeinfo>

namespace plat {

// All zero at load: not initialised until the first test.
template <> UbDebug::_Node UbDebug::_Data<KELOPENVDB_DEBUG_TEXTURE__DebugCodes>::nodes[] = {{0}};
// Parallel to nodes: the enumerator's value indexes both arrays, so a new code needs an entry in
// each.
template <>
const char* const UbDebug::_Data<KELOPENVDB_DEBUG_TEXTURE__DebugCodes>::names[] = {
    "KELOPENVDB_DEBUG_TEXTURE"};

namespace {

SysStaticInit<Ub_RegistryStaticInit> _registryStaticInit;

UB_REGISTRY_FUNCTION(UbDebug, 34)
{
    UbEnum::_AddName(UbEnum(typeid(KELOPENVDB_DEBUG_TEXTURE__DebugCodes), KELOPENVDB_DEBUG_TEXTURE),
                     "KELOPENVDB_DEBUG_TEXTURE", "");
    // Registers the address of the node itself, so the array must outlive the registration.
    UbDebug::_RegisterDebugSymbolImpl(
        &UbDebug::_Data<KELOPENVDB_DEBUG_TEXTURE__DebugCodes>::nodes[KELOPENVDB_DEBUG_TEXTURE],
        "KELOPENVDB_DEBUG_TEXTURE", "KelVDB texture loading");
}

} // namespace
} // namespace plat
