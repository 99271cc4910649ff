// The type registry: types known by canonical name (the demangled C++ name without the platform
// namespace), with their bases, native type information, upcasts and an optional factory.
// A type is a small value that refers to its registry entry; entries live as long as the process.
#pragma once

#include "base/sys/export.h"
#include "base/ub/mallocTag.h"

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace plat {

// Upcast from T to its base P; an upcast needs no flag.
template <class T, class P> void* Ub_CastToParent(void* address, bool)
{
    return static_cast<P*>(static_cast<T*>(address));
}

class SYS_API UbType {
public:
    class SYS_API FactoryBase {
    public:
        virtual ~FactoryBase();
    };

    template <class... B> struct Bases {};

    using DefinitionCallback = void (*)(UbType);
    using CastFunction = void* (*)(void*, bool);

    // The unknown type.
    UbType() : _info(nullptr) {}

    static std::string GetCanonicalTypeName(const std::type_info& type);

    static UbType Declare(const std::string& name);
    static const UbType& Declare(const std::string& name, const std::vector<UbType>& bases,
                                 DefinitionCallback callback);

    void _DefineCppType(const std::type_info& type, unsigned long size, bool isPodType,
                        bool isEnumType) const;
    void _AddCppCastFunc(const std::type_info& baseType, CastFunction cast) const;
    void SetFactory(std::unique_ptr<FactoryBase> factory) const;

    template <class T, class BasesT> static const UbType& Define()
    {
        UbMallocTag::Auto2 tag("Ub", "UbType::Define");
        return _Define<T>(BasesT());
    }

    // Queries for hosts.
    static UbType FindByName(const std::string& name);
    bool IsUnknown() const { return _info == nullptr; }
    const std::string& GetTypeName() const;
    std::vector<UbType> GetBaseTypes() const;
    bool IsA(UbType other) const;
    const std::type_info* GetTypeid() const;
    unsigned long GetSizeof() const;
    CastFunction GetCastFunction(const std::type_info& baseType) const;
    FactoryBase* _GetFactoryBase() const;
    template <class F> F* GetFactory() const { return dynamic_cast<F*>(_GetFactoryBase()); }

    bool operator==(const UbType& other) const { return _info == other._info; }
    bool operator!=(const UbType& other) const { return _info != other._info; }

    struct _Info;

private:
    explicit UbType(_Info* info) : _info(info) {}

    template <class T, class... B> static const UbType& _Define(Bases<B...>)
    {
        std::vector<UbType> bases{Declare(GetCanonicalTypeName(typeid(B)))...};
        const UbType& type = Declare(GetCanonicalTypeName(typeid(T)), bases, nullptr);
        type._DefineCppType(typeid(T), sizeof(T), false, false);
        (type._AddCppCastFunc(typeid(B), &Ub_CastToParent<T, B>), ...);
        return type;
    }

    _Info* _info;
};

} // namespace plat
