// Loads a field texture plug-in the way the platform does: open the module, run the registration
// functions that it handed over for "UbDebug" and "UbType", then find a registered texture data
// type and its factory.
#pragma once

#include "imaging/kel/fieldTextureData.h"

#include <stdexcept>
#include <string>

namespace plat {

// Raised with a message that names the module or type and what was missing.
class PluginLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Opens the module (once per path; it stays loaded) and runs the waiting registrations.
void LoadPlugin(const std::string& modulePath);

// The factory of a registered kind of KelFieldTextureData.
const KelFieldTextureDataFactoryBase& FindFieldTextureFactory(const std::string& typeName);

} // namespace plat
