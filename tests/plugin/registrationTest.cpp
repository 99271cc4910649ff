// What loading the module hands the platform, what its registrations record, its factory, and
// what unloading reports.
#include "base/ub/debug.h"
#include "base/ub/enum.h"
#include "base/ub/registry.h"
#include "base/ub/type.h"
#include "imaging/plugin/kelOpenVDB/debugCodes.h"
#include "imaging/plugin/kelOpenVDB/vdbTextureData.h"
#include "tests/plugin/elfSymbols.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace plat::test {
namespace {

// The same string goes to dlopen and is compared with the file name the dynamic linker reports for
// a stack frame, so both uses must keep the identical spelling.
const std::string _module = KELVDB_PLUGIN_PATH;
const std::string _typeName = "KelOpenVDB_TextureData";

const std::vector<ElfSymbol>& _ModuleSymbols()
{
    // The file is parsed on the first call only; later calls return the same list.
    static const std::vector<ElfSymbol> symbols = ReadElfSymbols(_module);
    return symbols;
}

// The source file of the innermost function of the module on the calling thread's stack: which
// of the module's files made the call being observed.
std::string _ModuleSourceOnStack()
{
    void* frames[64];
    // backtrace lists the innermost frame first, so the first frame found in the module is the one
    // nearest to the observed call. Frames beyond the 64th are not seen.
    const int count = backtrace(frames, 64);
    for (int i = 0; i < count; ++i) {
        // A return address can lie past the end of a function that ends in a call.
        const uintptr_t address = uintptr_t(frames[i]) - 1;
        Dl_info info;
        link_map* map = nullptr;
        // The checks run in order: `map` and the file name are looked at only once the lookup has
        // succeeded. Frames of the test program and of the platform's libraries fail the name
        // comparison and are skipped.
        if (!dladdr1(reinterpret_cast<void*>(address), &info, reinterpret_cast<void**>(&map),
                     RTLD_DL_LINKMAP) ||
            !map || !info.dli_fname || info.dli_fname != _module) {
            continue;
        }
        // The symbol table holds addresses relative to the load address. With the module at
        // 0x7f0000000000, a frame at 0x7f0000001234 becomes 0x1234, which is then looked for in
        // the ranges [address, address + size).
        const uint64_t offset = address - map->l_addr;
        for (const ElfSymbol& symbol : _ModuleSymbols()) {
            if (symbol.isFunction && offset >= symbol.address &&
                offset < symbol.address + symbol.size) {
                return symbol.sourceFile;
            }
        }
        // The first frame inside the module settles the answer, even if no symbol covers it. Going
        // on outwards would blame a caller instead.
        return "an unknown function";
    }
    return "no function of the module";
}

bool _DebugSymbolKnown()
{
    const std::vector<UbDebug::Symbol> symbols = UbDebug::GetSymbols();
    return std::any_of(symbols.begin(), symbols.end(), [](const UbDebug::Symbol& symbol) {
        return symbol.name == "KELOPENVDB_DEBUG_TEXTURE";
    });
}

struct ObservedReport {
    Ub_RegistryInit::LibraryReport report;
    size_t recordsSoFar; // of the library, when the report came
    // Has to be worked out inside the observer, while the reporting code is still on the stack.
    std::string source;
};

// What the process saw while the module was loaded and its registrations run, once per process.
struct ModuleLoad {
    // Null if loading failed, in which case `error` says why and the later fields keep their
    // defaults.
    void* handle = nullptr;
    std::string error;
    std::vector<Ub_RegistryInit::Record> recordsAdded;
    std::vector<ObservedReport> reports;
    // The three flags are sampled at different moments of the load. They have to be stored,
    // because registrations that have run cannot be taken back for a later test.
    bool typeKnownAfterLoad = false;
    bool debugSymbolKnownAfterLoad = false;
    bool typeKnownAfterDebugRegistry = false;
};

size_t _RecordsOf(const std::string& library)
{
    const std::vector<Ub_RegistryInit::Record> records = Ub_RegistryInit::GetRecords();
    return size_t(std::count_if(records.begin(), records.end(),
                                [&](const auto& record) { return record.libraryName == library; }));
}

const ModuleLoad& _LoadModule()
{
    // A function-local static, so the lambda runs once, on the first call, and all tests share
    // what it saw whatever order they run in.
    static const ModuleLoad load = [] {
        ModuleLoad load;
        // Fills the symbol cache beforehand, because the observer below needs it in the middle of
        // dlopen.
        _ModuleSymbols();
        const size_t recordsBefore = Ub_RegistryInit::GetRecords().size();
        // The observer refers to the local `load`, so it must not stay installed beyond this
        // lambda.
        const Ub_RegistryInit::ReportObserver previous = Ub_RegistryInit::SetReportObserver(
            [&load](const Ub_RegistryInit::LibraryReport& report) {
                // Counts the library's records at the moment of the report, which shows whether
                // both stubs had run by then.
                load.reports.push_back(
                    ObservedReport{report, _RecordsOf(report.libraryName), _ModuleSourceOnStack()});
            });
        // RTLD_NOW resolves the functions at once, so an undefined one fails here and not in some
        // later test. RTLD_LOCAL keeps the module's symbols out of the global scope, which is why
        // they are fetched through the handle.
        load.handle = dlopen(_module.c_str(), RTLD_NOW | RTLD_LOCAL);
        // Restored before the result is examined, so the failing path gives the observer back as
        // well.
        Ub_RegistryInit::SetReportObserver(previous);
        if (!load.handle) {
            load.error = dlerror();
            return load;
        }
        const std::vector<Ub_RegistryInit::Record> records = Ub_RegistryInit::GetRecords();
        // Takes everything past the earlier count, which relies on new records being appended at
        // the end.
        load.recordsAdded.assign(records.begin() + recordsBefore, records.end());
        // The order from here on matters: sample, run the debug registry, sample again, then run
        // the type registry. Running the type registry any earlier would make the flags true and
        // prove nothing.
        load.typeKnownAfterLoad = !UbType::FindByName(_typeName).IsUnknown();
        load.debugSymbolKnownAfterLoad = _DebugSymbolKnown();
        Ub_RegistryInit::RunRegistryFunctions("UbDebug");
        load.typeKnownAfterDebugRegistry = !UbType::FindByName(_typeName).IsUnknown();
        Ub_RegistryInit::RunRegistryFunctions("UbType");
        return load;
    }();
    return load;
}

// The module's own type information of one of its classes in the platform namespace.
const std::type_info* _ModuleTypeInfo(const std::string& className)
{
    // The Itanium C++ ABI name of a type information object: each name is preceded by its length,
    // as in _ZTIN4plat22KelOpenVDB_TextureDataE. dlsym gives null if the module does not export
    // it, so callers assert on the result.
    const std::string symbol = "_ZTIN4plat" + std::to_string(className.size()) + className + "E";
    return static_cast<const std::type_info*>(dlsym(_LoadModule().handle, symbol.c_str()));
}

class Registration : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the handle and
    // the registered type without checking them again.
    void SetUp() override { ASSERT_TRUE(_LoadModule().handle) << _LoadModule().error; }

    static UbType Type() { return UbType::FindByName(_typeName); }
    static const KelFieldTextureDataFactoryBase* Factory()
    {
        return Type().GetFactory<KelFieldTextureDataFactoryBase>();
    }
};

TEST_F(Registration, LoadingAddsTheDebugThenTheTypeFunction)
{
    const std::vector<Ub_RegistryInit::Record>& added = _LoadModule().recordsAdded;
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].libraryName, "kelOpenVDB");
    EXPECT_EQ(added[0].registryKey, "UbDebug");
    EXPECT_EQ(added[1].libraryName, "kelOpenVDB");
    EXPECT_EQ(added[1].registryKey, "UbType");
    // Two separate functions, and not one function recorded under both keys.
    EXPECT_NE(added[0].function, added[1].function);
    EXPECT_EQ(_RecordsOf("kelOpenVDB"), 2u) << "running the functions adds no records";
}

TEST_F(Registration, EachSourceFileReportsTheLibraryAfterBothStubsRan)
{
    const std::vector<ObservedReport>& reports = _LoadModule().reports;
    ASSERT_EQ(reports.size(), 2u);
    // The order in which the reports must arrive. Both expect a count of 2, so even the first
    // report comes after both records were added.
    const char* const sources[] = {"debugCodes.cpp", "vdbTextureData.cpp"};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(sources[i]);
        EXPECT_EQ(reports[i].report.libraryName, "kelOpenVDB");
        EXPECT_TRUE(reports[i].report.loaded);
        EXPECT_EQ(reports[i].recordsSoFar, 2u);
        EXPECT_EQ(reports[i].source, sources[i]);
    }
}

TEST_F(Registration, ModuleHasThePlatformsFileName)
{
    EXPECT_EQ(std::filesystem::path(_module).filename(), "kelOpenVDB.so");
}

TEST_F(Registration, StubsLieInTheirOwnCodeSection)
{
    std::vector<std::pair<std::string, std::string>> found; // (source, name)
    for (const ElfSymbol& symbol : _ModuleSymbols()) {
        if (symbol.section == ".zulctor" && symbol.isFunction) {
            found.emplace_back(symbol.sourceFile, symbol.name);
        }
    }
    ASSERT_EQ(found.size(), 2u) << "the section holds the two stubs and nothing else";
    // The order within the symbol table is not what is being tested, so sorting by source file
    // gives the checks below fixed positions.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found[0].first, "debugCodes.cpp");
    EXPECT_NE(found[0].second.find("_Ub_RegistryAdd34"), std::string::npos) << found[0].second;
    EXPECT_EQ(found[1].first, "vdbTextureData.cpp");
    EXPECT_NE(found[1].second.find("_Ub_RegistryAdd55"), std::string::npos) << found[1].second;
}

TEST_F(Registration, NothingIsRegisteredUntilItsRegistryRuns)
{
    // These three read the stored flags, since both registries have run by now. The last check
    // asks the live registry.
    EXPECT_FALSE(_LoadModule().typeKnownAfterLoad);
    EXPECT_FALSE(_LoadModule().debugSymbolKnownAfterLoad);
    EXPECT_FALSE(_LoadModule().typeKnownAfterDebugRegistry);
    EXPECT_FALSE(Type().IsUnknown());
}

TEST_F(Registration, DebugRegistryNamesTheSwitch)
{
    const UbEnum code(typeid(KELOPENVDB_DEBUG_TEXTURE__DebugCodes), KELOPENVDB_DEBUG_TEXTURE);
    std::string name;
    // Starts with a value that is not empty, so the empty string expected below shows that
    // GetDisplayName did write to it.
    std::string displayName = "unset";
    ASSERT_TRUE(UbEnum::GetName(code, &name));
    ASSERT_TRUE(UbEnum::GetDisplayName(code, &displayName));
    EXPECT_EQ(name, "KELOPENVDB_DEBUG_TEXTURE");
    EXPECT_EQ(displayName, "");

    const std::vector<UbDebug::Symbol> symbols = UbDebug::GetSymbols();
    const auto symbol = std::find_if(symbols.begin(), symbols.end(), [](const auto& s) {
        return s.name == "KELOPENVDB_DEBUG_TEXTURE";
    });
    ASSERT_NE(symbol, symbols.end());
    EXPECT_EQ(symbol->description, "KelVDB texture loading");
}

TEST_F(Registration, TypeIsAKindOfFieldTextureDataWithItsNativeType)
{
    const UbType type = Type();
    const UbType base = UbType::FindByName("KelFieldTextureData");
    ASSERT_FALSE(base.IsUnknown());
    EXPECT_EQ(type.GetBaseTypes(), std::vector<UbType>{base});
    EXPECT_TRUE(type.IsA(base));

    // Taken from the module by symbol name, then compared with == on the type information itself
    // and not on its address.
    const std::type_info* native = _ModuleTypeInfo(_typeName);
    ASSERT_TRUE(native);
    ASSERT_TRUE(type.GetTypeid());
    EXPECT_EQ(*type.GetTypeid(), *native);
    EXPECT_EQ(UbType::GetCanonicalTypeName(*native), _typeName);
    // The size recorded by the module must match what this program computes from the header, so
    // both have to be built with the same class layout.
    EXPECT_EQ(type.GetSizeof(), sizeof(KelOpenVDB_TextureData));
}

TEST_F(Registration, UpcastReturnsItsArgumentForEitherFlag)
{
    const UbType::CastFunction cast = Type().GetCastFunction(typeid(KelFieldTextureData));
    ASSERT_TRUE(cast);
    const KelFieldTextureDataSharedPtr data = Factory()->_New("a.vdb", "density", 0, "", 0);
    // dynamic_cast to void* gives the address of the complete object. Its equality with the base
    // pointer means the base lies at offset zero, which is why the cast can return its argument as
    // it is.
    void* object = dynamic_cast<void*>(data.get());
    for (const bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        EXPECT_EQ(cast(object, flag), static_cast<void*>(data.get()));
        EXPECT_EQ(cast(object, flag), object);
        EXPECT_EQ(cast(nullptr, flag), nullptr);
    }
}

TEST_F(Registration, FactoryIsTheModulesOwn)
{
    const UbType::FactoryBase* factory = Type()._GetFactoryBase();
    ASSERT_TRUE(factory);
    const std::type_info* native = _ModuleTypeInfo("KelOpenVDB_TextureDataFactory");
    ASSERT_TRUE(native);
    // typeid of the dereferenced pointer gives the dynamic type, so a factory of another class
    // behind the same base would be found out.
    EXPECT_EQ(typeid(*factory), *native);
    EXPECT_EQ(Factory(), dynamic_cast<const KelFieldTextureDataFactoryBase*>(factory));
}

TEST_F(Registration, NewGivesAFreshObjectWhateverItIsGiven)
{
    struct Case {
        const char* name;
        std::string filePath;
        std::string fieldName;
        int integer;
        std::string further;
    };
    const Case cases[] = {
        {"plain", "a.vdb", "density", 0, ""},
        {"other integer and string", "a.vdb", "density", -7, "purpose"},
        {"empty path", "", "density", 3, "x"},
        {"empty field name", "a.vdb", "", 0, ""},
    };
    const std::type_info* native = _ModuleTypeInfo(_typeName);
    ASSERT_TRUE(native);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KelFieldTextureDataSharedPtr data =
            Factory()->_New(c.filePath, c.fieldName, c.integer, c.further, 1024);
        ASSERT_TRUE(data);
        EXPECT_EQ(typeid(*data), *native);
        // A count of 1 means that the caller is the sole owner and the factory keeps no reference.
        EXPECT_EQ(data.use_count(), 1);
        EXPECT_EQ(data->ResizedWidth(), 0);
        EXPECT_EQ(data->ResizedHeight(), 0);
        EXPECT_EQ(data->ResizedDepth(), 1);
        EXPECT_EQ(data->GetFormat(), KelFormatUnset);
        EXPECT_FALSE(data->HasRawBuffer());
        EXPECT_EQ(data->GetRawBuffer(), nullptr);
        const EzRange3d empty;
        // Both corners are compared with a default range, which is stricter than IsEmpty, since
        // other ranges can be empty too.
        EXPECT_TRUE(data->GetBoundingBox().GetRange().GetMin() == empty.GetMin());
        EXPECT_TRUE(data->GetBoundingBox().GetRange().GetMax() == empty.GetMax());
        EzMatrix4d identity;
        identity.SetDiagonal(1.0);
        EXPECT_TRUE(data->GetBoundingBox().GetMatrix() == identity);
    }
}

TEST_F(Registration, TwoCallsGiveTwoObjects)
{
    const KelFieldTextureDataSharedPtr first = Factory()->_New("a.vdb", "density", 0, "", 0);
    const KelFieldTextureDataSharedPtr second = Factory()->_New("a.vdb", "density", 0, "", 0);
    // Both are still held here, so different pointers do mean different objects and not a reused
    // address.
    EXPECT_NE(first, second);
}

// dlclose leaves the module mapped (its unique template statics pin it), so its exit-time code
// runs when the process ends: watch that from a process of its own that ends. A forked copy of
// this one would hang at exit, waiting for logging threads that OpenVDB started here.
TEST_F(Registration, UnloadingReportsTheLibraryFromVdbTextureDataFirst)
{
    // This style starts the test program afresh for the child, which then loads the module itself
    // in SetUp, instead of continuing in a fork of this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Ub_RegistryInit::SetReportObserver([](const Ub_RegistryInit::LibraryReport& report) {
                // Goes to stderr because that is what the death test matches. The observer is
                // installed after SetUp, so the load reports are not printed, and the anchored
                // pattern allows just these two lines, in the reverse of the load order.
                std::fprintf(stderr, "%s %s from %s\n", report.loaded ? "load" : "unload",
                             report.libraryName.c_str(), _ModuleSourceOnStack().c_str());
            });
            dlclose(_LoadModule().handle);
            std::exit(0); // runs the exit-time code, unlike _exit
        },
        ::testing::ExitedWithCode(0),
        "^unload kelOpenVDB from vdbTextureData\\.cpp\n"
        "unload kelOpenVDB from debugCodes\\.cpp\n$");
}

} // namespace
} // namespace plat::test
