// Records every memory-tag begin ("+name") and end ("-name") while it lives, with tagging set as
// asked; an optional hook runs first on each report, so that a case can flip the flag or throw
// inside _Begin. Restores the previous observer and flag at the end.
#pragma once

#include "base/ub/mallocTag.h"

#include <functional>
#include <string>
#include <vector>

namespace plat::test {

class TagTrace {
public:
    using Hook = std::function<void(bool begin, const std::string& name)>;

    explicit TagTrace(bool tagging, Hook hook = {})
        : _previousTagging(UbMallocTag::_doTagging), _hook(std::move(hook))
    {
        UbMallocTag::_doTagging = tagging;
        _previousObserver = UbMallocTag::SetObserver([this](bool begin, const std::string& name) {
            _log.push_back((begin ? "+" : "-") + name);
            if (_hook) {
                _hook(begin, name);
            }
        });
    }

    ~TagTrace()
    {
        UbMallocTag::SetObserver(std::move(_previousObserver));
        UbMallocTag::_doTagging = _previousTagging;
    }

    TagTrace(const TagTrace&) = delete;
    TagTrace& operator=(const TagTrace&) = delete;

    const std::vector<std::string>& log() const { return _log; }

private:
    bool _previousTagging;
    Hook _hook;
    UbMallocTag::Observer _previousObserver;
    std::vector<std::string> _log;
};

} // namespace plat::test
