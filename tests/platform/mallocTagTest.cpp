// UbMallocTag::Auto2: which levels are begun, and which are ended, with the tagging flag flipped
// or a _Begin failing at each step of the begin.
#include "base/ub/mallocTag.h"
#include "tests/platform/tagTrace.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace plat::test {
namespace {

using Tags = std::vector<std::string>;

// What the observer does when a level is begun.
enum class OnBegin { Nothing, TaggingOff, TaggingOn, Throw };

// One run of the test: the flag before the tag is made, what happens inside each _Begin, the flag
// before the tag ends, and the results expected from that.
struct Auto2Case {
    const char* name;
    bool taggingAtOpen;
    OnBegin onFirstBegin;
    OnBegin onSecondBegin;
    bool taggingAtEnd; // set after the tag is made, before it ends
    bool throws;       // the constructor lets a _Begin failure pass
    // Compared just when the constructor returns. In the throwing cases the comparison is never
    // reached, and the list is left empty.
    Tags openWhileAlive;
    // Begins and ends in the order they happened, as "+name" and "-name". A begin that throws is
    // listed too, since the name is logged before the failure leaves the observer.
    Tags trace;
};

void PrintTo(const Auto2Case& c, std::ostream* os)
{
    *os << c.name;
}

class UbMallocTagAuto2Test : public testing::TestWithParam<Auto2Case> {};

// Called from the observer, that is while a level is being begun. A flag changed here is therefore
// in force when the constructor of the tag goes on to its next level.
void Apply(OnBegin action)
{
    switch (action) {
    case OnBegin::Nothing:
        break;
    case OnBegin::TaggingOff:
        UbMallocTag::_doTagging = false;
        break;
    case OnBegin::TaggingOn:
        UbMallocTag::_doTagging = true;
        break;
    case OnBegin::Throw:
        // The exception leaves the observer and passes through _Begin into the constructor of the
        // tag, which must then end what it had already begun.
        throw std::runtime_error("no tag");
    }
}

TEST_P(UbMallocTagAuto2Test, BeginsAndEndsTheLevelsTheFlagsAllow)
{
    const Auto2Case& c = GetParam();
    // The lambda holds c by reference, which is sound because the parameter outlives the trace.
    // Ends are ignored, so the flag changes just at the begins and in the body of the test.
    TagTrace trace(c.taggingAtOpen, [&c](bool begin, const std::string& name) {
        if (begin) {
            // The tag has two levels, so a name other than "first" can be taken for the second.
            Apply(name == "first" ? c.onFirstBegin : c.onSecondBegin);
        }
    });
    bool threw = false;
    try {
        // The tag lives inside the try block: its destructor, or the unwinding of its constructor,
        // has finished before the log is read below.
        UbMallocTag::Auto2 tag("first", "second");
        EXPECT_EQ(UbMallocTag::GetOpenTags(), c.openWhileAlive);
        // The last statement before the destructor runs, so this is the flag the destructor finds.
        // It must not matter: the levels to end are those that were begun.
        UbMallocTag::_doTagging = c.taggingAtEnd;
    } catch (const std::runtime_error&) {
        threw = true;
    }
    EXPECT_EQ(threw, c.throws);
    // The trace was declared outside the try block, so it is still observing when the tag ends and
    // its log is complete.
    EXPECT_EQ(trace.log(), c.trace);
    // However the tag was left, no level may stay open, or it would show up in the open tags of
    // the next case.
    EXPECT_EQ(UbMallocTag::GetOpenTags(), Tags());
}

// In both cases where tagging goes off during the first begin, "first" is already begun and
// "second" is skipped. The end then closes "first" alone, with the flag still off in one case and
// on again in the other. Closing by the flag would leave "first" open in the one and end a
// "second" that never began in the other. When the second begin throws, the trace is "+first",
// "+second", "-first": the failed level isn't ended, the finished one is. When the first throws,
// there is nothing to end.
INSTANTIATE_TEST_SUITE_P(Cases, UbMallocTagAuto2Test,
                         testing::Values(Auto2Case{"BothLevels",
                                                   true,
                                                   OnBegin::Nothing,
                                                   OnBegin::Nothing,
                                                   true,
                                                   false,
                                                   {"first", "second"},
                                                   {"+first", "+second", "-second", "-first"}},
                                         Auto2Case{"TaggingOffDuringFirstBegin",
                                                   true,
                                                   OnBegin::TaggingOff,
                                                   OnBegin::Nothing,
                                                   false,
                                                   false,
                                                   {"first"},
                                                   {"+first", "-first"}},
                                         Auto2Case{"TaggingOffDuringFirstBeginOnByEnd",
                                                   true,
                                                   OnBegin::TaggingOff,
                                                   OnBegin::Nothing,
                                                   true,
                                                   false,
                                                   {"first"},
                                                   {"+first", "-first"}},
                                         Auto2Case{"TaggingOffAtOpenOnByEnd",
                                                   false,
                                                   OnBegin::Nothing,
                                                   OnBegin::Nothing,
                                                   true,
                                                   false,
                                                   {},
                                                   {}},
                                         Auto2Case{"TaggingOffDuringSecondBegin",
                                                   true,
                                                   OnBegin::Nothing,
                                                   OnBegin::TaggingOff,
                                                   false,
                                                   false,
                                                   {"first", "second"},
                                                   {"+first", "+second", "-second", "-first"}},
                                         Auto2Case{"TaggingOffByEnd",
                                                   true,
                                                   OnBegin::Nothing,
                                                   OnBegin::Nothing,
                                                   false,
                                                   false,
                                                   {"first", "second"},
                                                   {"+first", "+second", "-second", "-first"}},
                                         Auto2Case{"SecondBeginThrows",
                                                   true,
                                                   OnBegin::Nothing,
                                                   OnBegin::Throw,
                                                   true,
                                                   true,
                                                   {},
                                                   {"+first", "+second", "-first"}},
                                         Auto2Case{"FirstBeginThrows",
                                                   true,
                                                   OnBegin::Throw,
                                                   OnBegin::Nothing,
                                                   true,
                                                   true,
                                                   {},
                                                   {"+first"}}),
                         testing::PrintToStringParamName());

TEST(UbMallocTagAuto2, OpenTagsEndInReverseOrder)
{
    // Made before the inner block and read after it, so that the log covers the ends of both tags.
    TagTrace trace(true);
    {
        // Locals are destroyed in reverse order of declaration, so inner closes its two levels
        // before outer closes its own.
        UbMallocTag::Auto2 outer("kelOpenVDB", "outer");
        UbMallocTag::Auto2 inner("kelOpenVDB", "inner");
        // The name "kelOpenVDB" is open twice at once. Equal names aren't merged: each begin has
        // its own entry and later its own end.
        EXPECT_EQ(UbMallocTag::GetOpenTags(), Tags({"kelOpenVDB", "outer", "kelOpenVDB", "inner"}));
    }
    EXPECT_EQ(trace.log(), Tags({"+kelOpenVDB", "+outer", "+kelOpenVDB", "+inner", "-inner",
                                 "-kelOpenVDB", "-outer", "-kelOpenVDB"}));
}

} // namespace
} // namespace plat::test
