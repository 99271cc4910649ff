// The plug-in as a host sees it, loaded once per test program.
#pragma once

#include "imaging/kel/fieldTextureData.h"

#include <string>

namespace plat::test {

// Loads the built module and gives the factory of KelOpenVDB_TextureData.
const KelFieldTextureDataFactoryBase& PluginFactory();

// A new, unread texture data object for one grid of a file.
KelFieldTextureDataSharedPtr NewTextureData(const std::string& filePath, const std::string& gridName,
                                            unsigned long targetMemory = 0);

} // namespace plat::test
