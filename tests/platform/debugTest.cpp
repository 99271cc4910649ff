// UbDebug: the inline switch test (state 0 asks _InitializeNode, 2 is on, anything
// else off, nothing cached), the UB_DEBUG environment variable, SetEnabled, and debug messages.
#include "base/ub/debug.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace plat::test {

// A switch enumeration of the tests' own, with its node table, as the plug-in's debugCodes has.
enum PlatformTestDebugCodes : int32_t {
    // The values index the nodes and names tables below, so both must list the symbols in this
    // order.
    PLATFORM_TEST_A = 0,
    PLATFORM_TEST_B = 1,
    PLATFORM_TEST_C = 2,
};

} // namespace plat::test

namespace plat {

// These specializations must come before the first use of the tables and live in the namespace of
// UbDebug. State 0 means not yet asked, so the first test of a symbol goes to _InitializeNode.
template <> UbDebug::_Node UbDebug::_Data<test::PlatformTestDebugCodes>::nodes[] = {{0}, {0}, {0}};
template <>
const char* const UbDebug::_Data<test::PlatformTestDebugCodes>::names[] = {
    "PLATFORM_TEST_A", "PLATFORM_TEST_B", "PLATFORM_TEST_C"};

} // namespace plat

namespace plat::test {
namespace {

using Data = UbDebug::_Data<PlatformTestDebugCodes>;

// The node table is static and outlives each test, so a state left by one test would change what
// the next one sees.
void ResetNodes()
{
    for (UbDebug::_Node& node : Data::nodes) {
        node.state = 0;
    }
}

// Counts the _InitializeNode calls and, when asked, sets the state that the call leaves behind.
class InitializeCalls {
public:
    explicit InitializeCalls(std::optional<int32_t> leaveState = std::nullopt)
    {
        // The observer captures this, so the object has to stay where it is until the destructor
        // puts the previous observer back. With no leaveState it only records, and the state stays
        // as UB_DEBUG decides; the environment tests rely on that.
        _previous = UbDebug::SetInitializeObserver(
            [this, leaveState](UbDebug::_Node& node, const char* name) {
                _nodes.push_back(&node);
                _names.emplace_back(name);
                if (leaveState) {
                    node.state = *leaveState;
                }
            });
    }
    ~InitializeCalls() { UbDebug::SetInitializeObserver(std::move(_previous)); }

    // Number of calls since construction. Zero shows that a test was answered from the node's
    // state alone.
    size_t count() const { return _nodes.size(); }
    const std::vector<UbDebug::_Node*>& nodes() const { return _nodes; }
    const std::vector<std::string>& names() const { return _names; }

private:
    UbDebug::InitializeObserver _previous;
    std::vector<UbDebug::_Node*> _nodes;
    std::vector<std::string> _names;
};

// Sets UB_DEBUG (or removes it, for nullopt) for the lifetime of the object.
class Environment {
public:
    explicit Environment(const char* value)
    {
        // The old value is copied into a string because setenv and unsetenv may invalidate the
        // pointer that getenv returned.
        if (const char* old = std::getenv("UB_DEBUG")) {
            _previous = old;
        }
        if (value) {
            setenv("UB_DEBUG", value, 1);
        } else {
            unsetenv("UB_DEBUG");
        }
    }
    // Objects that overlap restore in reverse order of construction, so the outermost one brings
    // back the value from before the test.
    ~Environment()
    {
        if (_previous) {
            setenv("UB_DEBUG", _previous->c_str(), 1);
        } else {
            unsetenv("UB_DEBUG");
        }
    }

private:
    // Empty when the variable was not set, which is kept apart from a variable set to an empty
    // string.
    std::optional<std::string> _previous;
};

// Collects debug messages for the lifetime of the object, one element for each text handed to the
// sink, and then restores the previous sink. The sink captures this, so the object must not be
// moved.
class DebugOutput {
public:
    DebugOutput()
    {
        _previous =
            UbDebug::SetOutputSink([this](const std::string& text) { _texts.push_back(text); });
    }
    ~DebugOutput() { UbDebug::SetOutputSink(std::move(_previous)); }
    const std::vector<std::string>& texts() const { return _texts; }

private:
    UbDebug::OutputSink _previous;
    std::vector<std::string> _texts;
};

// Clears the nodes before and after each test, so neither earlier tests nor tests without this
// fixture are affected by a state left behind.
class UbDebugTest : public testing::Test {
protected:
    void SetUp() override { ResetNodes(); }
    void TearDown() override { ResetNodes(); }
};

// A call that leaves 0 behind settles nothing: three tests of the switch give three calls, each
// with the same node and name.
TEST_F(UbDebugTest, StateLeftAtZeroTestsOffAndAsksAgainEveryTime)
{
    InitializeCalls calls(0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(UbDebug::IsEnabled(PLATFORM_TEST_B));
    }
    ASSERT_EQ(calls.count(), 3u);
    for (size_t i = 0; i < calls.count(); ++i) {
        EXPECT_EQ(calls.nodes()[i], &Data::nodes[PLATFORM_TEST_B]);
        EXPECT_EQ(calls.names()[i], "PLATFORM_TEST_B");
    }
}

// The first test must read the state again after the call, or it would still see 0 and answer
// false. The second finds the state set and makes no further call.
TEST_F(UbDebugTest, StateSetByInitializeIsReadAfterTheCall)
{
    InitializeCalls calls(UbDebug::_on);
    EXPECT_TRUE(UbDebug::IsEnabled(PLATFORM_TEST_A));
    EXPECT_TRUE(UbDebug::IsEnabled(PLATFORM_TEST_A));
    EXPECT_EQ(calls.count(), 1u);
}

struct StateCase {
    const char* name;
    int32_t state;
    bool enabled;
};

// GoogleTest finds this by the argument's type. PrintToStringParamName builds the test's name from
// it, so names must be unique and hold only letters, digits and underscores.
void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

class UbDebugStateTest : public testing::TestWithParam<StateCase> {
protected:
    void TearDown() override { ResetNodes(); }
};

// Sets a non-zero state by hand and expects two tests of the switch to answer from it without a
// call and without changing it.
TEST_P(UbDebugStateTest, TestsWithoutInitializing)
{
    InitializeCalls calls;
    Data::nodes[PLATFORM_TEST_A].state = GetParam().state;
    EXPECT_EQ(UbDebug::IsEnabled(PLATFORM_TEST_A), GetParam().enabled);
    EXPECT_EQ(UbDebug::IsEnabled(PLATFORM_TEST_A), GetParam().enabled);
    EXPECT_EQ(calls.count(), 0u);
    EXPECT_EQ(Data::nodes[PLATFORM_TEST_A].state, GetParam().state);
}

// The values around 2 tell an exact comparison from looser ones: a test for non-zero would accept
// 1, a test for at least 2 would accept 3, and a test of bit 1 would accept 3 and -2.
INSTANTIATE_TEST_SUITE_P(States, UbDebugStateTest,
                         testing::Values(StateCase{"One", 1, false}, StateCase{"Two", 2, true},
                                         StateCase{"Three", 3, false},
                                         StateCase{"MinusOne", -1, false},
                                         StateCase{"MinusTwo", -2, false},
                                         StateCase{"Min", INT32_MIN, false},
                                         StateCase{"Max", INT32_MAX, false}),
                         testing::PrintToStringParamName());

// Changes the node directly between tests; each answer must follow the latest state, so the result
// cannot be remembered elsewhere.
TEST_F(UbDebugTest, NothingIsCached)
{
    InitializeCalls calls;
    UbDebug::_Node& node = Data::nodes[PLATFORM_TEST_C];
    node.state = UbDebug::_on;
    EXPECT_TRUE(UbDebug::IsEnabled(PLATFORM_TEST_C));
    node.state = UbDebug::_off;
    EXPECT_FALSE(UbDebug::IsEnabled(PLATFORM_TEST_C));
    node.state = UbDebug::_on;
    EXPECT_TRUE(UbDebug::IsEnabled(PLATFORM_TEST_C));
    EXPECT_EQ(calls.count(), 0u);
}

struct EnvironmentCase {
    const char* name;
    const char* value; // null: UB_DEBUG unset
    // Expected answers for PLATFORM_TEST_A, PLATFORM_TEST_B and PLATFORM_TEST_C, in that order.
    bool a, b, c;
};

void PrintTo(const EnvironmentCase& c, std::ostream* os)
{
    *os << c.name;
}

class UbDebugEnvironmentTest : public testing::TestWithParam<EnvironmentCase> {
protected:
    void SetUp() override { ResetNodes(); }
    void TearDown() override { ResetNodes(); }
};

TEST_P(UbDebugEnvironmentTest, FirstTestSetsTheStateFromUbDebug)
{
    const EnvironmentCase& c = GetParam();
    // Must be in place before the first IsEnabled call, since that is when the variable is read.
    Environment environment(c.value);
    InitializeCalls calls;
    EXPECT_EQ(UbDebug::IsEnabled(PLATFORM_TEST_A), c.a);
    EXPECT_EQ(UbDebug::IsEnabled(PLATFORM_TEST_B), c.b);
    EXPECT_EQ(UbDebug::IsEnabled(PLATFORM_TEST_C), c.c);
    EXPECT_EQ(calls.count(), 3u);
    const bool expected[] = {c.a, c.b, c.c};
    for (int i = 0; i < 3; ++i) {
        const int32_t state = Data::nodes[i].state;
        // A symbol that is not named must be stored as off and not left at 0, or later tests would
        // ask again.
        EXPECT_EQ(state, expected[i] ? UbDebug::_on : UbDebug::_off) << Data::names[i];
    }
    // Settled by the first test: later tests make no call, even when UB_DEBUG changes.
    Environment changed("*");
    EXPECT_EQ(UbDebug::IsEnabled(PLATFORM_TEST_A), c.a);
    EXPECT_EQ(calls.count(), 3u);
}

// Words are separated by spaces and commas and must match a whole name, so " ,PLATFORM_TEST_B,, "
// holds one name while PLATFORM_TEST_AB and PLATFORM_TEST match none. A star switches the symbols
// on only when it is a word by itself; PLATFORM_TEST_* does nothing.
INSTANTIATE_TEST_SUITE_P(
    Values, UbDebugEnvironmentTest,
    testing::Values(
        EnvironmentCase{"Unset", nullptr, false, false, false},
        EnvironmentCase{"Empty", "", false, false, false},
        EnvironmentCase{"One", "PLATFORM_TEST_A", true, false, false},
        EnvironmentCase{"SpaceSeparated", "PLATFORM_TEST_B PLATFORM_TEST_C", false, true, true},
        EnvironmentCase{"CommaSeparated", "PLATFORM_TEST_C,PLATFORM_TEST_A", true, false, true},
        EnvironmentCase{"RunsOfSeparators", " ,PLATFORM_TEST_B,, ", false, true, false},
        EnvironmentCase{"OtherSymbolsOnly", "OTHER_SYMBOL KELOPENVDB_DEBUG_TEXTURE", false, false,
                        false},
        EnvironmentCase{"Star", "*", true, true, true},
        EnvironmentCase{"StarAmongNames", "OTHER_SYMBOL,*", true, true, true},
        EnvironmentCase{"PrefixOfAName", "PLATFORM_TEST", false, false, false},
        EnvironmentCase{"NameWithSuffix", "PLATFORM_TEST_AB", false, false, false},
        EnvironmentCase{"NameWithPrefix", "XPLATFORM_TEST_A", false, false, false},
        EnvironmentCase{"StarInsideAWord", "PLATFORM_TEST_*", false, false, false}),
    testing::PrintToStringParamName());

TEST_F(UbDebugTest, SetEnabledSwitchesARegisteredSymbol)
{
    // The node is static, so the pointer registered here stays valid after the test ends.
    UbDebug::_RegisterDebugSymbolImpl(&Data::nodes[PLATFORM_TEST_C], "PLATFORM_TEST_C",
                                      "platform test switch");
    bool listed = false;
    // The list may hold other symbols too, so the one registered above is looked up by name and
    // not by position.
    for (const UbDebug::Symbol& symbol : UbDebug::GetSymbols()) {
        if (symbol.name == "PLATFORM_TEST_C") {
            listed = true;
            EXPECT_EQ(symbol.description, "platform test switch");
        }
    }
    EXPECT_TRUE(listed);

    InitializeCalls calls;
    ASSERT_TRUE(UbDebug::SetEnabled("PLATFORM_TEST_C", true));
    EXPECT_TRUE(UbDebug::IsEnabled(PLATFORM_TEST_C));
    ASSERT_TRUE(UbDebug::SetEnabled("PLATFORM_TEST_C", false));
    // Off has to be a non-zero state; with 0 the next IsEnabled would call _InitializeNode and
    // UB_DEBUG could switch the symbol on again.
    EXPECT_NE(Data::nodes[PLATFORM_TEST_C].state, 0);
    EXPECT_FALSE(UbDebug::IsEnabled(PLATFORM_TEST_C));
    EXPECT_EQ(calls.count(), 0u);
    // Only the registered node moves.
    EXPECT_EQ(Data::nodes[PLATFORM_TEST_A].state, 0);
    EXPECT_EQ(Data::nodes[PLATFORM_TEST_B].state, 0);

    // An unknown name is reported by the return value.
    EXPECT_FALSE(UbDebug::SetEnabled("PLATFORM_TEST_UNREGISTERED", true));
}

TEST_F(UbDebugTest, MessageFormatsNothingWhileOff)
{
    DebugOutput output;
    int formatted = 0;
    Data::nodes[PLATFORM_TEST_A].state = UbDebug::_off;
    // The increment shows whether the arguments are evaluated: while the switch is off the counter
    // stays 0, so arguments of a debug message must not have effects that the program needs.
    UB_DEBUG_MSG(PLATFORM_TEST_A, "[Test] %d\n", ++formatted);
    EXPECT_EQ(formatted, 0);
    EXPECT_TRUE(output.texts().empty());

    Data::nodes[PLATFORM_TEST_A].state = UbDebug::_on;
    UB_DEBUG_MSG(PLATFORM_TEST_A, "[Test] %d\n", ++formatted);
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(output.texts(), std::vector<std::string>({"[Test] 1\n"}));
}

// Each message tests the switch first, so two messages at state 0 make two calls and still
// evaluate no arguments.
TEST_F(UbDebugTest, MessageLeftAtZeroFormatsNothing)
{
    DebugOutput output;
    InitializeCalls calls(0);
    int formatted = 0;
    UB_DEBUG_MSG(PLATFORM_TEST_B, "[Test] %d\n", ++formatted);
    UB_DEBUG_MSG(PLATFORM_TEST_B, "[Test] %d\n", ++formatted);
    EXPECT_EQ(formatted, 0);
    EXPECT_EQ(calls.count(), 2u);
    EXPECT_TRUE(output.texts().empty());
}

// Percent signs inside the values, as in 100%s.vdb and d%n, must come out unchanged, because only
// the format string is interpreted. The shift by 40 gives 1099511627776, which would be cut off if
// %zd were handled as 32 bits, and the last message shows that no newline is added.
TEST(UbDebugMessage, FormatsByThePrintfRulesAndAddsNoLineEnd)
{
    DebugOutput output;
    UbDebug::Helper::Msg("[VdbTextureData] Path: %s GridName: %s\n", "/tmp/100%s.vdb", "d%n");
    UbDebug::Helper::Msg("[VdbTextureData] Native dimensions %d x %d x %d\n", 4, -2, 1);
    UbDebug::Helper::Msg("[VdbTextureData] Scaling by factor %f\n", 0.5);
    UbDebug::Helper::Msg("(size: %zd, target: %zd)", static_cast<ssize_t>(1) << 40,
                         static_cast<ssize_t>(-1));
    UbDebug::Helper::Msg("[VdbTextureData] %s", "Target memory was met.");
    EXPECT_EQ(output.texts(),
              std::vector<std::string>({"[VdbTextureData] Path: /tmp/100%s.vdb GridName: d%n\n",
                                        "[VdbTextureData] Native dimensions 4 x -2 x 1\n",
                                        "[VdbTextureData] Scaling by factor 0.500000\n",
                                        "(size: 1099511627776, target: -1)",
                                        "[VdbTextureData] Target memory was met."}));
}

TEST(UbDebugMessage, DefaultOutputIsStandardError)
{
    // A null sink selects the default output. The previous sink is kept and put back before the
    // comparison, so later tests are not affected.
    const UbDebug::OutputSink previous = UbDebug::SetOutputSink(nullptr);
    // Capturing has to start before the message is written, or the text would go to the real
    // standard error.
    testing::internal::CaptureStderr();
    UbDebug::Helper::Msg("[VdbTextureData] %s", "WARNING: the target memory was EXCEEDED");
    const std::string text = testing::internal::GetCapturedStderr();
    UbDebug::SetOutputSink(previous);
    EXPECT_EQ(text, "[VdbTextureData] WARNING: the target memory was EXCEEDED");
}

} // namespace
} // namespace plat::test
