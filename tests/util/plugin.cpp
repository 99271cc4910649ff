/*
 * Loads the module on first use and keeps its factory, which then makes each new texture data
 * object.
 */
#include "tests/util/plugin.h"

#include "host/pluginLoader.h"

namespace plat::test {

const KelFieldTextureDataFactoryBase& PluginFactory()
{
    // The local static runs the lambda once, and the module must be loaded before the lookup.
    static const KelFieldTextureDataFactoryBase& factory = [] () -> const KelFieldTextureDataFactoryBase& {
        LoadPlugin(KELVDB_PLUGIN_PATH);
        return FindFieldTextureFactory("KelOpenVDB_TextureData");
    }();
    return factory;
}

KelFieldTextureDataSharedPtr NewTextureData(const std::string& filePath, const std::string& gridName,
                                            unsigned long targetMemory)
{
    return PluginFactory()._New(filePath, gridName, 0, "", targetMemory);
}

} // namespace plat::test
