/*
 * Defining the destructors out of line gives both classes' vtables one home.
 */
#include "imaging/kel/fieldTextureData.h"

namespace plat {

KelFieldTextureData::~KelFieldTextureData() = default;

KelFieldTextureDataFactoryBase::~KelFieldTextureDataFactoryBase() = default;

} // namespace plat
