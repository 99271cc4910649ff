/*
 * Maps enumerators to their names in one process-wide table behind a mutex. _AddName fills it, and
 * both getters read it through _Find, which copies the entry out while the lock is held. A failed
 * lookup leaves the caller's string untouched.
 */
#include "base/ub/enum.h"

#include <map>
#include <mutex>
#include <typeindex>
#include <utility>

namespace plat {
namespace {

struct _Names {
    std::string name;
    std::string displayName;
};

using _Key = std::pair<std::type_index, int>;

// The key pairs type and value, so value 1 of two different enumerations has two separate entries.
struct _EnumState {
    std::mutex mutex;
    std::map<_Key, _Names> names;
};

_EnumState& _State()
{
    static _EnumState* state = new _EnumState; // outlives every library's exit-time code
    return *state;
}

bool _Find(UbEnum value, _Names* names)
{
    std::lock_guard<std::mutex> lock(_State().mutex);
    const auto found = _State().names.find(_Key(value.GetType(), value.GetValue()));
    if (found == _State().names.end()) {
        return false;
    }
    *names = found->second;
    return true;
}

} // namespace

void UbEnum::_AddName(UbEnum value, const std::string& name, const std::string& displayName)
{
    std::lock_guard<std::mutex> lock(_State().mutex);
    // Adding the same enumerator again replaces both of its names.
    _State().names[_Key(value.GetType(), value.GetValue())] = _Names{name, displayName};
}

bool UbEnum::GetName(UbEnum value, std::string* name)
{
    _Names names;
    if (!_Find(value, &names)) {
        return false;
    }
    *name = names.name;
    return true;
}

bool UbEnum::GetDisplayName(UbEnum value, std::string* displayName)
{
    _Names names;
    if (!_Find(value, &names)) {
        return false;
    }
    *displayName = names.displayName;
    return true;
}

} // namespace plat
