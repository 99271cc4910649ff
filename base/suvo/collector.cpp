/*
 * Keeps timing events in blocks, one store per thread, and gathers them on request. A thread's
 * first _GetThreadData call makes its store under the mutex; later calls return a thread-local
 * pointer without locking. Recording writes through _next without the mutex, so GetEvents and
 * Clear need the recording threads to be idle.
 */
#include "base/suvo/collector.h"

#include <algorithm>

namespace plat {

template class UbSingleton<SuvoCollector>;

// At least one slot per block, because a writer stores through _next before it compares usedEnd
// with capacityEnd.
SuvoEventContainer::SuvoEventContainer(size_t blockCapacity)
    : _next(nullptr), _current(nullptr), _blockCapacity(std::max<size_t>(blockCapacity, 1))
{
    Allocate();
}

void SuvoEventContainer::Allocate()
{
    auto block = std::make_unique<_Block>();
    block->events = std::make_unique<SuvoEvent[]>(_blockCapacity);
    block->usedEnd = block->events.get();
    block->capacityEnd = block->events.get() + _blockCapacity;
    _blocks.push_back(std::move(block));
    _current = _blocks.back().get();
    _next = _current->usedEnd;
}

std::vector<SuvoEvent> SuvoEventContainer::GetEvents() const
{
    std::vector<SuvoEvent> events;
    for (const auto& block : _blocks) {
        events.insert(events.end(), block->events.get(), block->usedEnd);
    }
    return events;
}

void SuvoEventContainer::Clear()
{
    // A fresh block must follow at once: _next and _current still point into the freed ones.
    _blocks.clear();
    Allocate();
}

int32_t SuvoCollector::_isEnabled = 0;

SuvoThreadData* SuvoCollector::_GetThreadData()
{
    // Belongs to the thread, not to the collector object, so this relies on a single collector.
    thread_local SuvoThreadData* data = nullptr;
    if (!data) {
        std::lock_guard<std::mutex> lock(_mutex);
        _threads.push_back(std::make_unique<SuvoThreadData>(_blockCapacity));
        data = _threads.back().get();
    }
    return data;
}

std::vector<SuvoEvent> SuvoCollector::GetEvents()
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<SuvoEvent> events;
    for (const auto& thread : _threads) {
        const std::vector<SuvoEvent> own = thread->_events.GetEvents();
        events.insert(events.end(), own.begin(), own.end());
    }
    return events;
}

void SuvoCollector::Clear()
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (const auto& thread : _threads) {
        thread->_events.Clear();
    }
}

void SuvoCollector::SetBlockCapacity(size_t events)
{
    std::lock_guard<std::mutex> lock(_mutex);
    _blockCapacity = events;
}

} // namespace plat
