// Memory tags: while a tag is open, the calling thread's allocations belong to it. The stand-in
// does no accounting of its own: it keeps each thread's stack of open tags and reports every
// begin and end to an observer.
#pragma once

#include "base/sys/export.h"

#include <functional>
#include <string>
#include <vector>

namespace plat {

class SYS_API UbMallocTag {
public:
    static bool _doTagging;

    // One level; the handle is non-null exactly while _End must still be called.
    class SYS_API Auto {
    public:
        void _Begin(const char* name);
        void _End();

        void* _handle;
    };

    class Auto2 {
    public:
        Auto2(const char* name1, const char* name2)
        {
            _first._handle = nullptr;
            if (!_doTagging) {
                _second._handle = nullptr;
                return;
            }
            _first._Begin(name1);
            _second._handle = nullptr;
            if (!_doTagging) {
                return;
            }
            try {
                _second._Begin(name2);
            } catch (...) {
                if (_first._handle) {
                    _first._End();
                }
                throw;
            }
        }

        ~Auto2()
        {
            if (_second._handle) {
                _second._End();
            }
            if (_first._handle) {
                _first._End();
            }
        }

        Auto2(const Auto2&) = delete;
        Auto2& operator=(const Auto2&) = delete;

    private:
        Auto _first;
        Auto _second;
    };

    // Called at the start of every _Begin (begin true) and _End (begin false), on the tagging
    // thread; an exception thrown by the observer from _Begin leaves the tag not begun.
    using Observer = std::function<void(bool begin, const std::string& name)>;
    static Observer SetObserver(Observer observer);

    // The calling thread's open tags, outermost first.
    static std::vector<std::string> GetOpenTags();
};

} // namespace plat
