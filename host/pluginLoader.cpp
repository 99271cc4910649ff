/*
 * Brings a module's types into the registry, then turns a type name into a factory. LoadPlugin has
 * to run first, since the lookup finds only what registration has put there. Missing pieces are
 * reported as PluginLoadError, while exceptions from registration functions pass through
 * unchanged.
 */
#include "host/pluginLoader.h"

#include "base/ub/registry.h"
#include "base/ub/type.h"

#include <dlfcn.h>

namespace plat {

void LoadPlugin(const std::string& modulePath)
{
    // RTLD_NOW makes an unresolved symbol fail here, not at some later call. The handle is never
    // closed, so the factories' code stays mapped.
    if (!dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        const char* reason = dlerror();
        throw PluginLoadError("cannot load plug-in " + modulePath + ": " +
                              (reason ? reason : "unknown error"));
    }
    Ub_RegistryInit::RunRegistryFunctions("UbDebug");
    Ub_RegistryInit::RunRegistryFunctions("UbType");
}

const KelFieldTextureDataFactoryBase& FindFieldTextureFactory(const std::string& typeName)
{
    const UbType type = UbType::FindByName(typeName);
    if (type.IsUnknown()) {
        throw PluginLoadError("no type " + typeName + " is registered");
    }
    const UbType base = UbType::FindByName(UbType::GetCanonicalTypeName(typeid(KelFieldTextureData)));
    if (!type.IsA(base)) {
        throw PluginLoadError("type " + typeName + " is not a kind of KelFieldTextureData");
    }
    const auto* factory = type.GetFactory<KelFieldTextureDataFactoryBase>();
    if (!factory) {
        throw PluginLoadError("type " + typeName + " has no field texture data factory");
    }
    return *factory;
}

} // namespace plat
