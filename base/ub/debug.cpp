/*
 * Holds the debug switches' registered names, the output sink and the initialise observer in one
 * mutex-guarded state. A node gets its first state from the environment in _InitializeNode, and
 * SetEnabled can change it later by registered name. Sink and observer are copied under the lock
 * and called after its release, because the mutex is not recursive and either may call back into
 * UbDebug.
 */
#include "base/ub/debug.h"

#include "base/ub/printf.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace plat {
namespace {

struct _Registered {
    UbDebug::_Node* node;
    std::string description;
};

struct _DebugState {
    std::mutex mutex;
    std::map<std::string, _Registered> symbols;
    UbDebug::OutputSink sink;
    UbDebug::InitializeObserver initializeObserver;
};

_DebugState& _State()
{
    static _DebugState* state = new _DebugState; // outlives every library's exit-time code
    return *state;
}

bool _NamedInEnvironment(const std::string& name)
{
    const char* list = std::getenv("UB_DEBUG");
    if (!list) {
        return false;
    }
    const std::string text(list);
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = text.find_first_of(" ,", begin);
        // For the last word end is npos; npos - begin is still at least the remaining length, so
        // substr takes the rest.
        const std::string word = text.substr(begin, end - begin);
        if (word == "*" || word == name) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        // Skips one separator, so "A, B" gives "A", an empty word and "B"; the empty word matches
        // only an empty name.
        begin = end + 1;
    }
    return false;
}

} // namespace

void UbDebug::_InitializeNode(_Node& node, const char* name)
{
    // Set before the observer runs, so an observer that changes node.state has the last word:
    // IsEnabled reads the state again afterwards.
    node.state = _NamedInEnvironment(name) ? _on : _off;
    InitializeObserver observer;
    {
        std::lock_guard<std::mutex> lock(_State().mutex);
        observer = _State().initializeObserver;
    }
    if (observer) {
        observer(node, name);
    }
}

void UbDebug::_RegisterDebugSymbolImpl(_Node* node, const char* name, const char* description)
{
    std::lock_guard<std::mutex> lock(_State().mutex);
    // Registering a name again replaces its node, and SetEnabled then reaches only the newer one.
    _State().symbols[name] = _Registered{node, description};
}

void UbDebug::Helper::Msg(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = Ub_VFormat(format, args);
    va_end(args);
    OutputSink sink;
    {
        std::lock_guard<std::mutex> lock(_State().mutex);
        sink = _State().sink;
    }
    if (sink) {
        sink(text);
    } else {
        std::fputs(text.c_str(), stderr);
    }
}

std::vector<UbDebug::Symbol> UbDebug::GetSymbols()
{
    std::lock_guard<std::mutex> lock(_State().mutex);
    std::vector<Symbol> symbols;
    for (const auto& [name, registered] : _State().symbols) {
        symbols.push_back(Symbol{name, registered.description});
    }
    return symbols;
}

bool UbDebug::SetEnabled(const std::string& name, bool enabled)
{
    std::lock_guard<std::mutex> lock(_State().mutex);
    const auto found = _State().symbols.find(name);
    if (found == _State().symbols.end()) {
        return false;
    }
    // Either value is non-zero, so a switch set before its first test skips the environment lookup
    // in IsEnabled.
    found->second.node->state = enabled ? _on : _off;
    return true;
}

UbDebug::OutputSink UbDebug::SetOutputSink(OutputSink sink)
{
    std::lock_guard<std::mutex> lock(_State().mutex);
    std::swap(sink, _State().sink);
    return sink;
}

UbDebug::InitializeObserver UbDebug::SetInitializeObserver(InitializeObserver observer)
{
    std::lock_guard<std::mutex> lock(_State().mutex);
    std::swap(observer, _State().initializeObserver);
    return observer;
}

} // namespace plat
