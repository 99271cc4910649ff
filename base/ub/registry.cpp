/*
 * Collects registration functions and library reports in one mutex-guarded state. Add only appends
 * a record; RunRegistryFunctions later walks the records and calls the matching ones with the lock
 * released. Load and unload reports are stored first and then passed to the observer, so an
 * observer that reads GetLibraryReports finds its own report there.
 */
#include "base/ub/registry.h"

#include <mutex>

namespace plat {
namespace {

struct _RegistryState {
    std::recursive_mutex mutex;
    std::vector<Ub_RegistryInit::Record> records;
    std::vector<Ub_RegistryInit::LibraryReport> reports;
    Ub_RegistryInit::ReportObserver observer;
};

_RegistryState& _State()
{
    static _RegistryState* state = new _RegistryState; // outlives every library's exit-time code
    return *state;
}

void _Report(const char* libraryName, bool loaded)
{
    Ub_RegistryInit::ReportObserver observer;
    const Ub_RegistryInit::LibraryReport report{libraryName, loaded};
    {
        std::lock_guard<std::recursive_mutex> lock(_State().mutex);
        _State().reports.push_back(report);
        observer = _State().observer;
    }
    if (observer) {
        observer(report);
    }
}

} // namespace

void Ub_RegistryInit::Add(const char* libraryName, Ub_RegistryFunction function,
                          const char* registryKey)
{
    std::lock_guard<std::recursive_mutex> lock(_State().mutex);
    _State().records.push_back(Record{libraryName, registryKey, function, false});
}

void Ub_RegistryInit::RunRegistryFunctions(const std::string& registryKey)
{
    // A function may load further libraries, which add records while this loop runs.
    for (size_t i = 0;; ++i) {
        Ub_RegistryFunction function = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(_State().mutex);
            if (i >= _State().records.size()) {
                return;
            }
            // Valid only under the lock, since Add may reallocate the vector; hence the function
            // pointer is copied out before the call.
            Record& record = _State().records[i];
            // With records for keys A, B, A, a run for A calls indexes 0 and 2; if the last call
            // adds another A, it lands at index 3 and runs in the same loop.
            if (record.ran || record.registryKey != registryKey) {
                continue;
            }
            // Marked before the call, so a nested run for the same key skips this function; it
            // also stays marked if the function throws.
            record.ran = true;
            function = record.function;
        }
        function(nullptr, nullptr);
    }
}

std::vector<Ub_RegistryInit::Record> Ub_RegistryInit::GetRecords()
{
    std::lock_guard<std::recursive_mutex> lock(_State().mutex);
    return _State().records;
}

std::vector<Ub_RegistryInit::LibraryReport> Ub_RegistryInit::GetLibraryReports()
{
    std::lock_guard<std::recursive_mutex> lock(_State().mutex);
    return _State().reports;
}

Ub_RegistryInit::ReportObserver Ub_RegistryInit::SetReportObserver(ReportObserver observer)
{
    std::lock_guard<std::recursive_mutex> lock(_State().mutex);
    std::swap(observer, _State().observer);
    return observer;
}

void Ub_RegistryInitCtor(const char* libraryName)
{
    _Report(libraryName, true);
}

void Ub_RegistryInitDtor(const char* libraryName)
{
    _Report(libraryName, false);
}

} // namespace plat
