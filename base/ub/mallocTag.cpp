/*
 * Keeps a list of open tags per thread and tells one process-wide observer about begins and ends.
 * A handle is the address of a string in the calling thread's list, so _End must run on the thread
 * that ran _Begin.
 */
#include "base/ub/mallocTag.h"

#include <list>
#include <mutex>

namespace plat {
namespace {

struct _TagState {
    std::mutex mutex;
    UbMallocTag::Observer observer;
};

_TagState& _State()
{
    static _TagState* state = new _TagState; // outlives every library's exit-time code
    return *state;
}

// A list, so that the address of an open tag, its handle, stays valid while others open.
thread_local std::list<std::string> _openTags;

void _Notify(bool begin, const std::string& name)
{
    UbMallocTag::Observer observer;
    {
        std::lock_guard<std::mutex> lock(_State().mutex);
        observer = _State().observer;
    }
    if (observer) {
        observer(begin, name);
    }
}

} // namespace

bool UbMallocTag::_doTagging = false;

void UbMallocTag::Auto::_Begin(const char* name)
{
    // Stays null if the observer or the insertion throws, so that Auto2 does not call _End for
    // this level.
    _handle = nullptr;
    _Notify(true, name);
    _openTags.emplace_back(name);
    _handle = &_openTags.back();
}

void UbMallocTag::Auto::_End()
{
    const std::string name = *static_cast<std::string*>(_handle);
    _Notify(false, name);
    // Searches from the innermost tag and compares addresses, which keeps two open tags of the
    // same name apart.
    for (auto tag = _openTags.end(); tag != _openTags.begin();) {
        --tag;
        if (&*tag == _handle) {
            _openTags.erase(tag);
            break;
        }
    }
    _handle = nullptr;
}

UbMallocTag::Observer UbMallocTag::SetObserver(Observer observer)
{
    std::lock_guard<std::mutex> lock(_State().mutex);
    std::swap(observer, _State().observer);
    return observer;
}

std::vector<std::string> UbMallocTag::GetOpenTags()
{
    return std::vector<std::string>(_openTags.begin(), _openTags.end());
}

} // namespace plat
