/*
 * Keeps one process-wide map from canonical name to registry entry, guarded by a single recursive
 * mutex. Declaring a name creates its entry on first mention, so a base can be referred to before
 * its own definition runs. The header's Define then fills the entry in steps: bases, then type
 * information and size, then one upcast per listed base. Nothing here erases an entry, which is
 * what lets a handle be a bare pointer.
 */
#include "base/ub/type.h"

#include <cxxabi.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace plat {

struct UbType::_Info {
    std::string name;
    std::vector<UbType> bases;
    // Null, with size 0, while the type has been declared but not defined.
    const std::type_info* typeInfo = nullptr;
    unsigned long size = 0;
    std::vector<std::pair<const std::type_info*, CastFunction>> casts;
    std::unique_ptr<FactoryBase> factory;
    // A handle to this very entry, stored so that Declare can return a reference that outlives the
    // call.
    UbType self;
};

namespace {

struct _TypeState {
    // Recursive because the longer Declare calls the shorter one, and possibly a callback that
    // registers more, while it holds the lock.
    std::recursive_mutex mutex;
    std::map<std::string, std::unique_ptr<UbType::_Info>> types;
};

_TypeState& _State()
{
    static _TypeState* state = new _TypeState; // types and factories live as long as the process
    return *state;
}

const std::string _platformNamespace = "plat::";

} // namespace

UbType::FactoryBase::~FactoryBase() = default;

std::string UbType::GetCanonicalTypeName(const std::type_info& type)
{
    int status = 0;
    // Given no buffer, the demangler allocates one with malloc, hence the free below; on failure
    // it returns null, which free accepts.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 ? demangled : type.name();
    std::free(demangled);
    // Only the outermost namespace: not "notplat::" nor "outer::plat::".
    for (size_t at = name.find(_platformNamespace); at != std::string::npos;
         at = name.find(_platformNamespace, at)) {
        // "plat::A<plat::B>" loses the prefix at 0, then the one after '<', giving "A<B>". After
        // an erase the search resumes at the same index, because the rest has moved left.
        const char before = at == 0 ? ' ' : name[at - 1];
        if (std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == ':') {
            at += _platformNamespace.size();
        } else {
            name.erase(at, _platformNamespace.size());
        }
    }
    return name;
}

UbType UbType::Declare(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(_State().mutex);
    std::unique_ptr<_Info>& info = _State().types[name];
    if (!info) {
        info = std::make_unique<_Info>();
        info->name = name;
        info->self = UbType(info.get());
    }
    return info->self;
}

// A repeated call for a name replaces its bases. The callback runs before the return, with the
// lock held.
const UbType& UbType::Declare(const std::string& name, const std::vector<UbType>& bases,
                              DefinitionCallback callback)
{
    std::lock_guard<std::recursive_mutex> lock(_State().mutex);
    _Info* info = Declare(name)._info;
    info->bases = bases;
    if (callback) {
        callback(info->self);
    }
    return info->self;
}

void UbType::_DefineCppType(const std::type_info& type, unsigned long size, bool, bool) const
{
    std::lock_guard<std::recursive_mutex> lock(_State().mutex);
    _info->typeInfo = &type;
    _info->size = size;
}

// Appends without looking for an equal pair; GetCastFunction returns the first match.
void UbType::_AddCppCastFunc(const std::type_info& baseType, CastFunction cast) const
{
    std::lock_guard<std::recursive_mutex> lock(_State().mutex);
    _info->casts.emplace_back(&baseType, cast);
}

// Replacing a factory destroys the previous one, so pointers obtained from _GetFactoryBase end
// with it.
void UbType::SetFactory(std::unique_ptr<FactoryBase> factory) const
{
    std::lock_guard<std::recursive_mutex> lock(_State().mutex);
    _info->factory = std::move(factory);
}

UbType UbType::FindByName(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(_State().mutex);
    // Uses find, not operator[], so that asking for a name does not declare it.
    const auto found = _State().types.find(name);
    return found == _State().types.end() ? UbType() : found->second->self;
}

const std::string& UbType::GetTypeName() const
{
    static const std::string unknown;
    return _info ? _info->name : unknown;
}

std::vector<UbType> UbType::GetBaseTypes() const
{
    std::lock_guard<std::recursive_mutex> lock(_State().mutex);
    return _info ? _info->bases : std::vector<UbType>();
}

// Walks the bases depth first. A known type is itself; an unknown one is nothing, not even another
// unknown.
bool UbType::IsA(UbType other) const
{
    if (IsUnknown() || other.IsUnknown()) {
        return false;
    }
    if (*this == other) {
        return true;
    }
    for (const UbType& base : GetBaseTypes()) {
        if (base.IsA(other)) {
            return true;
        }
    }
    return false;
}

const std::type_info* UbType::GetTypeid() const
{
    std::lock_guard<std::recursive_mutex> lock(_State().mutex);
    return _info ? _info->typeInfo : nullptr;
}

unsigned long UbType::GetSizeof() const
{
    std::lock_guard<std::recursive_mutex> lock(_State().mutex);
    return _info ? _info->size : 0;
}

// Covers the bases registered for this type itself, not those further up; null when there is no
// match.
UbType::CastFunction UbType::GetCastFunction(const std::type_info& baseType) const
{
    std::lock_guard<std::recursive_mutex> lock(_State().mutex);
    if (_info) {
        for (const auto& [type, cast] : _info->casts) {
            if (*type == baseType) {
                return cast;
            }
        }
    }
    return nullptr;
}

UbType::FactoryBase* UbType::_GetFactoryBase() const
{
    std::lock_guard<std::recursive_mutex> lock(_State().mutex);
    return _info ? _info->factory.get() : nullptr;
}

} // namespace plat
