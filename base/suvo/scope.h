// Timing scopes: begun in place where they open, recorded as one event when they end, and only
// while the collector is enabled both at the begin and at the end.
#pragma once

#include "base/suvo/collector.h"
#include "base/suvo/keyData.h"
#include "base/suvo/timeStamp.h"

namespace plat {

class SuvoScopeAuto {
public:
    explicit SuvoScopeAuto(const SuvoKeyData& key) : _key(nullptr), _beginTime(0)
    {
        if (SuvoCollector::_isEnabled == 1) {
            _key = &key;
            _beginTime = SuvoReadTimeStamp();
        }
    }

    ~SuvoScopeAuto()
    {
        if (!_key) {
            return;
        }
        SuvoCollector* collector = UbSingleton<SuvoCollector>::_instance;
        if (!collector) {
            collector = UbSingleton<SuvoCollector>::_CreateInstance();
        }
        if (SuvoCollector::_isEnabled != 1) {
            return;
        }
        SuvoThreadData* thread = collector->_GetThreadData();
        thread->_inUse = 1;
        SuvoEventContainer& events = thread->_events;
        *events._next = SuvoEvent{_key, 0, SuvoEventKindTimedScope, SuvoReadTimeStamp(), _beginTime};
        ++events._next;
        ++events._current->usedEnd;
        if (events._current->usedEnd == events._current->capacityEnd) {
            try {
                events.Allocate();
            } catch (...) {
                // No room for the next event: give up this one rather than write past the block.
                --events._next;
                --events._current->usedEnd;
            }
        }
        thread->_inUse = 0;
    }

    SuvoScopeAuto(const SuvoScopeAuto&) = delete;
    SuvoScopeAuto& operator=(const SuvoScopeAuto&) = delete;

private:
    const SuvoKeyData* _key;
    uint64_t _beginTime;
};

} // namespace plat

#define SUVO_CAT_(a, b) a##b
#define SUVO_CAT(a, b) SUVO_CAT_(a, b)

// One constant key per place (and per template instance), set up before any code runs.
#define SUVO_SCOPE_WITH_NAME_(scopeName)                                                           \
    static constexpr ::plat::SuvoKeyData SUVO_CAT(_suvoKey, __LINE__){__func__,                    \
                                                                      __PRETTY_FUNCTION__,         \
                                                                      scopeName};                  \
    ::plat::SuvoScopeAuto SUVO_CAT(_suvoScope, __LINE__)(SUVO_CAT(_suvoKey, __LINE__))

#define SUVO_SCOPE_FUNCTION() SUVO_SCOPE_WITH_NAME_(nullptr)
#define SUVO_SCOPE(scopeName) SUVO_SCOPE_WITH_NAME_(scopeName)
