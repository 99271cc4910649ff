// Debug switches: one node per enumerator of a switch enumeration, tested inline, set by the
// platform from the UB_DEBUG environment variable (names separated by spaces or commas, "*"
// for all) or by a host through SetEnabled.
#pragma once

#include "base/sys/export.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

class SYS_API UbDebug {
public:
    // State 0: not yet initialised, 2: on, anything else: off.
    struct _Node {
        int32_t state;
    };

    // Each switch enumeration defines both tables, indexed by enumerator value.
    template <class E> struct _Data {
        static _Node nodes[];
        static const char* const names[];
    };

    template <class E> static bool IsEnabled(E code)
    {
        _Node& node = _Data<E>::nodes[code];
        if (node.state != 0) {
            return node.state == _on;
        }
        _InitializeNode(node, _Data<E>::names[code]);
        return node.state == _on;
    }

    static void _InitializeNode(_Node& node, const char* name);
    static void _RegisterDebugSymbolImpl(_Node* node, const char* name, const char* description);

    struct SYS_API Helper {
        static void Msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
    };

    // What hosts and tests use to steer and observe the switches.
    struct Symbol {
        std::string name;
        std::string description;
    };
    static std::vector<Symbol> GetSymbols();
    // Returns false when no symbol of that name has been registered.
    static bool SetEnabled(const std::string& name, bool enabled);

    using OutputSink = std::function<void(const std::string& text)>;
    // Returns the sink it replaces; an empty sink means standard error.
    static OutputSink SetOutputSink(OutputSink sink);

    // Called at the end of every _InitializeNode, after the state is set.
    using InitializeObserver = std::function<void(_Node& node, const char* name)>;
    static InitializeObserver SetInitializeObserver(InitializeObserver observer);

    static constexpr int32_t _on = 2;
    static constexpr int32_t _off = 1;
};

} // namespace plat

// Tests the switch first, so that nothing is formatted while it is off.
#define UB_DEBUG_MSG(code, ...)                                                                    \
    do {                                                                                           \
        if (::plat::UbDebug::IsEnabled(code)) {                                                    \
            ::plat::UbDebug::Helper::Msg(__VA_ARGS__);                                             \
        }                                                                                          \
    } while (false)
