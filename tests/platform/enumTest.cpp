// UbEnum: names recorded by _AddName for an enumerator, told apart by enumeration and value.
#include "base/ub/enum.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <typeinfo>

namespace plat::test {
namespace {

// The two enumerations overlap on purpose: Red and Square are both 0, so a lookup that went by the
// number alone would answer "Red" for Square, and the last case below would fail.
enum PlatformTestColour : int32_t { Red = 0, Green = 1 };
enum PlatformTestShape : int32_t { Square = 0 };

struct NameCase {
    const char* name;
    UbEnum value;
    bool known;
    // Where known is false, this and displayName hold "unchanged", the text the test puts in its
    // output strings beforehand. The comparison then shows that a failed lookup leaves the
    // caller's string alone.
    const char* enumeratorName;
    const char* displayName;
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class UbEnumTest : public testing::TestWithParam<NameCase> {
protected:
    // Runs once, before the first case, so the cases share these two names. Neither the number 2
    // nor Square is added, which is what the two unknown cases rely on.
    static void SetUpTestSuite()
    {
        // The texts are valid only during the call: the registry keeps its own copies.
        char name[32];
        char display[32];
        std::strcpy(name, "Red");
        // An empty display name still counts as recorded: GetDisplayName has to return true and
        // replace "unchanged" with "".
        std::strcpy(display, "");
        UbEnum::_AddName(UbEnum(typeid(PlatformTestColour), Red), name, display);
        std::strcpy(name, "Green");
        std::strcpy(display, "Grass green");
        UbEnum::_AddName(UbEnum(typeid(PlatformTestColour), Green), name, display);
        // Spoils both buffers after the last add. A registry that had kept the pointers would now
        // give text beginning with x instead of "Green" and "Grass green".
        std::memset(name, 'x', sizeof name - 1);
        std::memset(display, 'x', sizeof display - 1);
    }
};

TEST_P(UbEnumTest, LooksUpWhatWasAdded)
{
    const NameCase& c = GetParam();
    std::string name = "unchanged";
    std::string display = "unchanged";
    EXPECT_EQ(UbEnum::GetName(c.value, &name), c.known);
    EXPECT_EQ(UbEnum::GetDisplayName(c.value, &display), c.known);
    EXPECT_EQ(name, c.enumeratorName);
    EXPECT_EQ(display, c.displayName);
}

INSTANTIATE_TEST_SUITE_P(
    Names, UbEnumTest,
    testing::Values(NameCase{"EmptyDisplayName", UbEnum(typeid(PlatformTestColour), Red), true,
                             "Red", ""},
                    NameCase{"WithDisplayName", UbEnum(typeid(PlatformTestColour), Green), true,
                             "Green", "Grass green"},
                    NameCase{"ValueNeverAdded", UbEnum(typeid(PlatformTestColour), 2), false,
                             "unchanged", "unchanged"},
                    NameCase{"SameValueOtherEnumeration", UbEnum(typeid(PlatformTestShape), Square),
                             false, "unchanged", "unchanged"}),
    testing::PrintToStringParamName());

TEST(UbEnumValue, KeepsTypeAndValue)
{
    // The number 7 belongs to no enumerator of the enumeration, so the object has to carry type
    // and number as given, with no lookup.
    const UbEnum value(typeid(PlatformTestShape), 7);
    EXPECT_EQ(value.GetType(), typeid(PlatformTestShape));
    EXPECT_EQ(value.GetValue(), 7);
}

} // namespace
} // namespace plat::test
