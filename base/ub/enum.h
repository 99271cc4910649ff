// Enumerator names: an enumerator is identified by its enumeration's type information and its
// integer value; the registry keeps a name and a display name for it.
#pragma once

#include "base/sys/export.h"

#include <string>
#include <typeinfo>

namespace plat {

class SYS_API UbEnum {
public:
    UbEnum(const std::type_info& type, int value) : _type(&type), _value(value) {}

    const std::type_info& GetType() const { return *_type; }
    int GetValue() const { return _value; }

    static void _AddName(UbEnum value, const std::string& name, const std::string& displayName);

    // Return false when no name was added for the enumerator.
    static bool GetName(UbEnum value, std::string* name);
    static bool GetDisplayName(UbEnum value, std::string* displayName);

private:
    const std::type_info* _type;
    int _value;
};

} // namespace plat
