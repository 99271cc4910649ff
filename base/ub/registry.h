// The per-library registry: libraries hand it registration functions at load time, each for one
// registry key, and report their loading and unloading. The platform runs the functions waiting
// for a key when it calls RunRegistryFunctions, on the calling thread, each function once.
#pragma once

#include "base/sys/export.h"
#include "base/sys/loadTime.h"

#include <functional>
#include <string>
#include <vector>

namespace plat {

using Ub_RegistryFunction = void (*)(void*, void*);

class SYS_API Ub_RegistryInit {
public:
    static void Add(const char* libraryName, Ub_RegistryFunction function,
                    const char* registryKey);

    // Runs the functions added for the key that have not run yet, in the order they were added.
    static void RunRegistryFunctions(const std::string& registryKey);

    struct Record {
        std::string libraryName;
        std::string registryKey;
        Ub_RegistryFunction function;
        bool ran;
    };
    static std::vector<Record> GetRecords();

    // Ub_RegistryInitCtor and Ub_RegistryInitDtor reports, in the order they arrived.
    struct LibraryReport {
        std::string libraryName;
        bool loaded;
    };
    static std::vector<LibraryReport> GetLibraryReports();
    using ReportObserver = std::function<void(const LibraryReport&)>;
    static ReportObserver SetReportObserver(ReportObserver observer);
};

SYS_API void Ub_RegistryInitCtor(const char* libraryName);
SYS_API void Ub_RegistryInitDtor(const char* libraryName);

} // namespace plat

// Defines the registration function _Ub_RegistryFunctionN for the registry KEY and its load-time
// stub _Ub_RegistryAddN, which hands it to the registry under UB_LIBRARY_NAME; the body follows.
#define UB_REGISTRY_FUNCTION(KEY, N)                                                               \
    static void _Ub_RegistryFunction##N(KEY*, void*);                                              \
    SYS_LOAD_TIME_CONSTRUCTOR static void _Ub_RegistryAdd##N(KEY*)                                 \
    {                                                                                              \
        ::plat::Ub_RegistryInit::Add(                                                              \
            UB_LIBRARY_NAME, reinterpret_cast<::plat::Ub_RegistryFunction>(&_Ub_RegistryFunction##N), \
            #KEY);                                                                                 \
    }                                                                                              \
    static void _Ub_RegistryFunction##N(KEY*, void*)
