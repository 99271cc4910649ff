// SuvoScopeAuto: what is begun and recorded as the collector's flag changes, the collector made
// by the first end, events written in place block by block, ends in reverse order through an
// exception, and one constant key record per place.
#include "base/suvo/scope.h"
#include "base/ub/mallocTag.h"
#include "tests/platform/tagTrace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace plat::test {
namespace {

// Events refer to their key by address. Being at namespace scope, this one outlives the events
// that point to it, and a test can compare pointers instead of texts.
constexpr SuvoKeyData testKey{"Function", "void Function()", "Scope"};

SuvoCollector& Collector()
{
    return UbSingleton<SuvoCollector>::GetInstance();
}

// Restores the collector's flag at the end and starts each test with no events.
class SuvoScopeTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The flag is saved but not set: a test that needs a certain value sets it itself.
        _enabled = SuvoCollector::_isEnabled;
        Collector().Clear();
    }
    void TearDown() override
    {
        SuvoCollector::_isEnabled = _enabled;
        // Also needed for memory: the events of SuvoBlockTest point to keys in a local vector,
        // which is gone by the time this runs. Clearing drops those events before another test can
        // read them.
        Collector().Clear();
    }

private:
    int32_t _enabled = 0;
};

struct FlagCase {
    const char* name;
    int32_t atOpen;
    int32_t atEnd;
    // Whether one event is expected. It is true just where both flags are 1.
    bool records;
};

void PrintTo(const FlagCase& c, std::ostream* os)
{
    *os << c.name;
}

// SuvoScopeTest already derives from testing::Test, so the parameter comes from
// WithParamInterface. TestWithParam would bring in testing::Test a second time.
class SuvoScopeFlagTest : public SuvoScopeTest, public testing::WithParamInterface<FlagCase> {};

TEST_P(SuvoScopeFlagTest, RecordsOnlyWhenEnabledAtOpenAndAtEnd)
{
    const FlagCase& c = GetParam();
    SuvoCollector::_isEnabled = c.atOpen;
    {
        // The scope ends at the closing brace, after the flag has been changed, so its constructor
        // sees atOpen and its destructor atEnd.
        SuvoScopeAuto scope(testKey);
        SuvoCollector::_isEnabled = c.atEnd;
    }
    const std::vector<SuvoEvent> events = Collector().GetEvents();
    // Stops the test on a wrong count, since events[0] below would otherwise be read from an empty
    // vector.
    ASSERT_EQ(events.size(), c.records ? 1u : 0u);
    if (c.records) {
        // The event must hold the address of the given key, not that of a copy.
        EXPECT_EQ(events[0].key, &testKey);
        EXPECT_EQ(events[0].reserved, 0u);
        EXPECT_EQ(events[0].kind, SuvoEventKindTimedScope);
        // Pins the number as well as the name, so that renumbering the constant is noticed.
        EXPECT_EQ(events[0].kind, 2);
        EXPECT_NE(events[0].beginTime, 0u);
        // Equality is allowed: a scope this short can begin and end on the same reading of the
        // clock.
        EXPECT_LE(events[0].beginTime, events[0].endTime);
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, SuvoScopeFlagTest,
                         testing::Values(FlagCase{"OnThroughout", 1, 1, true},
                                         FlagCase{"OffThroughout", 0, 0, false},
                                         FlagCase{"OffAtOpenOnAtEnd", 0, 1, false},
                                         FlagCase{"OnAtOpenOffAtEnd", 1, 0, false},
                                         // Only the value 1 means enabled.
                                         FlagCase{"TwoAtOpen", 2, 1, false},
                                         FlagCase{"TwoAtEnd", 1, 2, false},
                                         FlagCase{"MinusOneAtOpen", -1, 1, false}),
                         testing::PrintToStringParamName());

struct NoCollectorCase {
    const char* name;
    int32_t atOpen;
    int32_t atEnd;
    // Whether a collector exists once the scope has ended. It can be true with no events, as in
    // "DisabledAtEnd".
    bool collectorMade;
    size_t events;
};

void PrintTo(const NoCollectorCase& c, std::ostream* os)
{
    *os << c.name;
}

class SuvoNoCollectorTest : public testing::TestWithParam<NoCollectorCase> {};

// The collector is taken away for the case and given back afterwards. The scope runs on a fresh
// thread: a thread's data, once made, stays with the collector that made it.
TEST_P(SuvoNoCollectorTest, BegunScopeMakesTheCollectorBeforeTestingTheFlag)
{
    const NoCollectorCase& c = GetParam();
    const int32_t enabled = SuvoCollector::_isEnabled;
    // Taken straight from the instance pointer, so that the same collector, with whatever it
    // holds, can be put back at the end.
    SuvoCollector* const saved = UbSingleton<SuvoCollector>::_instance;
    UbSingleton<SuvoCollector>::_instance = nullptr;

    // Starts as the failing value: if the thread never got to the assignment, the check below
    // would fail and not pass by accident.
    bool madeBeforeEnd = true;
    std::thread([&] {
        SuvoCollector::_isEnabled = c.atOpen;
        SuvoScopeAuto scope(testKey);
        SuvoCollector::_isEnabled = c.atEnd;
        // Read while the scope is still open. The scope ends when the lambda returns, after this
        // line.
        madeBeforeEnd = UbSingleton<SuvoCollector>::_instance != nullptr;
    }).join();
    // After join the scope has ended and the thread is gone, so the pointer is final.
    SuvoCollector* const made = UbSingleton<SuvoCollector>::_instance;

    EXPECT_FALSE(madeBeforeEnd) << "opening a scope must not make the collector";
    EXPECT_EQ(made != nullptr, c.collectorMade);
    if (made) {
        EXPECT_EQ(made->GetEvents().size(), c.events);
    }
    // The collector made during the case belongs to the test. In "NotBegun" the pointer is null,
    // and deleting null does nothing.
    delete made;
    UbSingleton<SuvoCollector>::_instance = saved;
    SuvoCollector::_isEnabled = enabled;
}

// With the flag at 1 and then 0, the scope was begun, so its end makes the collector, then finds
// recording off and leaves it with 0 events. With 0 and then 1, the scope was never begun, so its
// end does nothing and no collector appears.
INSTANTIATE_TEST_SUITE_P(Cases, SuvoNoCollectorTest,
                         testing::Values(NoCollectorCase{"EnabledAtEnd", 1, 1, true, 1},
                                         NoCollectorCase{"DisabledAtEnd", 1, 0, true, 0},
                                         NoCollectorCase{"NotBegun", 0, 1, false, 0}),
                         testing::PrintToStringParamName());

class SuvoBlockTest : public SuvoScopeTest, public testing::WithParamInterface<size_t> {};

// Block capacity c: event i goes to place i % c of block i / c; the event that fills a block
// takes its last place, Allocate follows at once, and the next event opens the new block.
TEST_P(SuvoBlockTest, EventThatFillsABlockTakesItsLastPlace)
{
    const size_t capacity = GetParam();
    // Enough to fill two blocks and put one event in a third. With capacity 3 that is 7 events,
    // the last at place 0 of the third block.
    const size_t count = 2 * capacity + 1;
    SuvoCollector::_isEnabled = 1;
    // Must come before the thread asks for its data, because the first block is allocated along
    // with it.
    Collector().SetBlockCapacity(capacity);
    // The keys have equal contents but different addresses, so the address in an event tells which
    // scope wrote it. The vector isn't resized later, which would move the keys.
    std::vector<SuvoKeyData> keys(count, testKey);

    std::thread([&] {
        // Being new, the thread starts with an empty store, whatever earlier tests did on the main
        // thread.
        SuvoThreadData* thread = Collector()._GetThreadData();
        SuvoEventContainer& store = thread->_events;
        // One block is there before the first event, so writing an event never has to look for a
        // missing block. A failed ASSERT leaves the lambda, not the whole test.
        ASSERT_EQ(store.GetBlockCount(), 1u);
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE("event " + std::to_string(i));
            // Block and place are noted before the scope is opened, because the store may have
            // moved on to another block by the time it ends.
            SuvoEventContainer::_Block* const block = store._current;
            SuvoEvent* const at = store._next;
            // With capacity 3, event 4 finds 4 / 3 + 1 = 2 blocks, and the next free place is 4 %
            // 3 = 1 in the second.
            ASSERT_EQ(store.GetBlockCount(), i / capacity + 1);
            // Between events, the next place and the end of the used part of the block are the
            // same address.
            ASSERT_EQ(at, block->usedEnd);
            ASSERT_EQ(static_cast<size_t>(at - block->events.get()), i % capacity);
            ASSERT_EQ(static_cast<size_t>(block->capacityEnd - block->events.get()), capacity);

            {
                SuvoScopeAuto scope(keys[i]);
            }

            // The event was built at the place noted beforehand, and the used part grew by exactly
            // that one event.
            EXPECT_EQ(at->key, &keys[i]);
            EXPECT_EQ(at->kind, SuvoEventKindTimedScope);
            EXPECT_EQ(block->usedEnd, at + 1);
            // The marker has to be back at 0 once the event has been written.
            EXPECT_EQ(thread->_inUse, 0);
            // With capacity 3, event 2 takes the last place and the block count goes from 1 to 2
            // at once, while the new block is still empty. The full block keeps its event, and the
            // store points to the start of the new one.
            if ((i + 1) % capacity == 0) {
                EXPECT_EQ(at, block->capacityEnd - 1);
                EXPECT_EQ(store.GetBlockCount(), i / capacity + 2);
                EXPECT_NE(store._current, block);
                EXPECT_EQ(store._next, store._current->events.get());
                EXPECT_EQ(store._current->usedEnd, store._next);
            } else {
                EXPECT_EQ(store.GetBlockCount(), i / capacity + 1);
                EXPECT_EQ(store._current, block);
                EXPECT_EQ(store._next, at + 1);
            }
        }
    }).join();
    // The capacity belongs to the shared collector, so a small value left here would carry over to
    // threads started by later tests.
    Collector().SetBlockCapacity(4096); // the default

    // The thread has ended, yet its events are still held by the collector. They must come back in
    // the order written, across the borders between blocks.
    const std::vector<SuvoEvent> events = Collector().GetEvents();
    ASSERT_EQ(events.size(), count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(events[i].key, &keys[i]) << "event " << i;
    }
}

// Capacity 1 is the extreme, where each event fills a block and the else branch above is never
// taken. The larger ones mix both branches.
INSTANTIATE_TEST_SUITE_P(Capacities, SuvoBlockTest, testing::Values(1, 2, 3, 8),
                         [](const testing::TestParamInfo<size_t>& info) {
                             return "Capacity" + std::to_string(info.param);
                         });

// Opens, as the plug-in does, a tag, the function scope, a named scope and a second tag, then
// throws through all of them.
void ThrowThroughTagsAndScopes()
{
    // The order of these declarations is what the test checks. Unwinding runs it backwards: inner
    // tag, named scope, function scope, outer tag.
    UbMallocTag::Auto2 outerTag("kelOpenVDB", "outer");
    SUVO_SCOPE_FUNCTION();
    {
        SUVO_SCOPE("Block");
        UbMallocTag::Auto2 innerTag("kelOpenVDB", "inner");
        throw std::runtime_error("failed inside");
    }
}

class SuvoExceptionTest : public SuvoScopeTest, public testing::WithParamInterface<bool> {};

TEST_P(SuvoExceptionTest, EndsTagsAndScopesInReverseOrder)
{
    const bool enabledAtThrow = GetParam();
    SuvoCollector::_isEnabled = 1;
    std::vector<std::string> ends;
    {
        // Each tag end notes how many scope events were recorded by then.
        TagTrace trace(true, [&](bool begin, const std::string& name) {
            // "inner" is the last level opened before the throw. Changing the flag here means that
            // both scopes were opened with recording on and end with the value under test.
            if (begin && name == "inner") {
                SuvoCollector::_isEnabled = enabledAtThrow ? 1 : 0;
            }
            if (!begin) {
                // The number tells when the scopes ended in relation to the tags: "outer@2" means
                // that both scope events were there before the outer tag closed. It also tells the
                // two "kelOpenVDB" ends apart.
                ends.push_back(name + "@" + std::to_string(Collector().GetEvents().size()));
            }
        });
        EXPECT_THROW(ThrowThroughTagsAndScopes(), std::runtime_error);
        EXPECT_EQ(trace.log(),
                  std::vector<std::string>({"+kelOpenVDB", "+outer", "+kelOpenVDB", "+inner",
                                            "-inner", "-kelOpenVDB", "-outer", "-kelOpenVDB"}));
        EXPECT_TRUE(UbMallocTag::GetOpenTags().empty());
    }

    const std::vector<SuvoEvent> events = Collector().GetEvents();
    // Both scopes were begun, but recording was off when they ended, so the count stays 0 at each
    // tag end. The tags themselves close as usual.
    if (!enabledAtThrow) {
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(ends,
                  std::vector<std::string>({"inner@0", "kelOpenVDB@0", "outer@0", "kelOpenVDB@0"}));
        return;
    }
    // The named scope ends after the inner tag, the function scope before the outer tag.
    EXPECT_EQ(ends,
              std::vector<std::string>({"inner@0", "kelOpenVDB@0", "outer@2", "kelOpenVDB@2"}));
    ASSERT_EQ(events.size(), 2u);
    // Events are stored as scopes end, so the inner scope comes first although it was opened
    // second.
    const SuvoEvent& named = events[0];
    const SuvoEvent& function = events[1];
    for (const SuvoEvent* event : {&named, &function}) {
        EXPECT_EQ(event->kind, 2);
        EXPECT_EQ(event->reserved, 0u);
        EXPECT_STREQ(event->key->function, "ThrowThroughTagsAndScopes");
        // The form of the full signature depends on the compiler, so the test looks for the part
        // that holds the name and the parentheses.
        EXPECT_NE(std::strstr(event->key->prettyFunction, "ThrowThroughTagsAndScopes()"), nullptr)
            << event->key->prettyFunction;
        EXPECT_NE(event->beginTime, 0u);
        EXPECT_LE(event->beginTime, event->endTime);
    }
    EXPECT_STREQ(named.key->scopeName, "Block");
    // A function scope has no name of its own, and null marks that, unlike a scope made with
    // SUVO_SCOPE.
    EXPECT_EQ(function.key->scopeName, nullptr);
    // The named scope lies within the function scope in time. Equality is allowed for coarse clock
    // readings.
    EXPECT_LE(function.beginTime, named.beginTime);
    EXPECT_LE(named.endTime, function.endTime);
}

INSTANTIATE_TEST_SUITE_P(Collector, SuvoExceptionTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "EnabledAtThrow" : "DisabledAtThrow";
                         });

void TwoNamedScopes()
{
    SUVO_SCOPE_FUNCTION();
    {
        SUVO_SCOPE("First");
    }
    {
        SUVO_SCOPE("Second");
    }
}

// The type argument isn't used in the body. It is there to give separate instances of the
// function, each with a key record of its own.
template <class T> void PerType()
{
    SUVO_SCOPE_FUNCTION();
}

TEST_F(SuvoScopeTest, EventsCarryOneConstantKeyPerPlace)
{
    SuvoCollector::_isEnabled = 1;
    TwoNamedScopes();
    TwoNamedScopes();
    PerType<float>();
    PerType<double>();
    PerType<float>();

    const std::vector<SuvoEvent> events = Collector().GetEvents();
    // Two calls of TwoNamedScopes give three events each, and three calls of PerType give one
    // each: 2 * 3 + 3 = 9.
    ASSERT_EQ(events.size(), 9u);
    // Each call ends First, Second, then the function scope.
    for (size_t i = 0; i < 3; ++i) {
        // Events 0 to 2 come from the first call and 3 to 5 from the second, so i and 3 + i are
        // the same place in the code. Equal addresses show that the record isn't made anew for
        // each call.
        EXPECT_EQ(events[i].key, events[3 + i].key) << "the same place gives the same record";
        EXPECT_STREQ(events[i].key->function, "TwoNamedScopes");
        EXPECT_NE(std::strstr(events[i].key->prettyFunction, "TwoNamedScopes()"), nullptr);
    }
    EXPECT_STREQ(events[0].key->scopeName, "First");
    EXPECT_STREQ(events[1].key->scopeName, "Second");
    EXPECT_EQ(events[2].key->scopeName, nullptr);
    // Two scopes in one function still have separate records.
    EXPECT_NE(events[0].key, events[1].key);

    // After the six events above, 6 is the float instance, 7 the double one and 8 the float one
    // again.
    const SuvoKeyData* const floatKey = events[6].key;
    const SuvoKeyData* const doubleKey = events[7].key;
    EXPECT_NE(floatKey, doubleKey) << "one record per template instance";
    EXPECT_EQ(events[8].key, floatKey);
    EXPECT_STREQ(floatKey->function, "PerType");
    EXPECT_STREQ(doubleKey->function, "PerType");
    // The plain name is "PerType" for both instances; the full signature is where the type
    // argument tells them apart.
    EXPECT_NE(std::strstr(floatKey->prettyFunction, "float"), nullptr) << floatKey->prettyFunction;
    EXPECT_NE(std::strstr(doubleKey->prettyFunction, "double"), nullptr)
        << doubleKey->prettyFunction;
    EXPECT_EQ(floatKey->scopeName, nullptr);
}

} // namespace
} // namespace plat::test
