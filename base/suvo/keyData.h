// The constant record of one place in the code where a timing scope opens.
#pragma once

namespace plat {

struct SuvoKeyData {
    const char* function;
    const char* prettyFunction;
    const char* scopeName; // null for a function scope
};

} // namespace plat
