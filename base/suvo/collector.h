// The timing collector: while enabled, timing scopes that end append an event to their thread's
// event store, which keeps them in blocks. Events are kept until Clear; the collector itself
// lives as long as the process.
#pragma once

#include "base/suvo/keyData.h"
#include "base/sys/export.h"
#include "base/ub/singleton.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace plat {

struct SuvoEvent {
    const SuvoKeyData* key;
    uint32_t reserved;
    uint8_t kind;
    uint64_t endTime;
    uint64_t beginTime;
};

// A timed scope that carries both of its time stamps.
constexpr uint8_t SuvoEventKindTimedScope = 2;

class SYS_API SuvoEventContainer {
public:
    explicit SuvoEventContainer(size_t blockCapacity);
    SuvoEventContainer(const SuvoEventContainer&) = delete;
    SuvoEventContainer& operator=(const SuvoEventContainer&) = delete;

    struct _Block {
        std::unique_ptr<SuvoEvent[]> events;
        SuvoEvent* usedEnd;
        SuvoEvent* capacityEnd;
    };

    // Starts a new block; afterwards _next has room for at least one more event.
    void Allocate();

    std::vector<SuvoEvent> GetEvents() const;
    size_t GetBlockCount() const { return _blocks.size(); }
    void Clear();

    SuvoEvent* _next;
    _Block* _current;

private:
    size_t _blockCapacity;
    std::vector<std::unique_ptr<_Block>> _blocks;
};

struct SYS_API SuvoThreadData {
    explicit SuvoThreadData(size_t blockCapacity) : _inUse(0), _events(blockCapacity) {}

    char _inUse;
    SuvoEventContainer _events;
};

class SYS_API SuvoCollector {
public:
    static int32_t _isEnabled;

    // The calling thread's data, made on its first call.
    SuvoThreadData* _GetThreadData();

    static void SetEnabled(bool enabled) { _isEnabled = enabled ? 1 : 0; }
    // Events of every thread, each thread's in the order they were recorded.
    std::vector<SuvoEvent> GetEvents();
    void Clear();
    // Capacity of the blocks of threads that record for the first time from now on.
    void SetBlockCapacity(size_t events);

private:
    std::mutex _mutex;
    size_t _blockCapacity = 4096;
    std::vector<std::unique_ptr<SuvoThreadData>> _threads;
};

extern template class SYS_API UbSingleton<SuvoCollector>;

} // namespace plat
