// Warnings: the text is formatted from the fixed format and its arguments, so an argument that
// holds "%" arrives unchanged, together with the five fields of the call context.
#include "base/ub/warning.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace plat::test {
namespace {

struct Posted {
    UbCallContext context;
    std::string text;
};

// The sink lambda holds `this`, so the object must stay where it was built until its destructor
// puts the previous sink back.
class WarningSink {
public:
    WarningSink()
    {
        _previous =
            Ub_SetWarningSink([this](const UbCallContext& context, const std::string& text) {
                _posted.push_back(Posted{context, text});
            });
    }
    ~WarningSink() { Ub_SetWarningSink(std::move(_previous)); }
    const std::vector<Posted>& posted() const { return _posted; }

private:
    UbWarningSink _previous;
    std::vector<Posted> _posted;
};

// Posts as the plug-in's _LoadGrid does, and gives its own full signature for comparison.
std::string CouldNotOpen(const char* message)
{
    // A fixed 412 in place of the real line keeps the expected context unchanged when this file is
    // edited.
    UB_WARNING_AT_LINE(412, "Could not open OpenVDB file: %s", message);
    return __PRETTY_FUNCTION__;
}

struct PercentCase {
    const char* name;
    const char* argument;
};

void PrintTo(const PercentCase& c, std::ostream* os)
{
    *os << c.name;
}

class UbWarningArgumentTest : public testing::TestWithParam<PercentCase> {};

TEST_P(UbWarningArgumentTest, ArrivesUnchangedWithItsContext)
{
    WarningSink sink;
    const std::string signature = CouldNotOpen(GetParam().argument);
    // Has to end the test on failure, since the next line indexes the first entry.
    ASSERT_EQ(sink.posted().size(), 1u);
    const Posted& posted = sink.posted()[0];
    EXPECT_EQ(posted.text, std::string("Could not open OpenVDB file: ") + GetParam().argument);
    EXPECT_STREQ(posted.context.file, __FILE__);
    EXPECT_STREQ(posted.context.function, "CouldNotOpen");
    EXPECT_EQ(posted.context.line, 412);
    EXPECT_EQ(posted.context.prettyFunction, signature);
    EXPECT_FALSE(posted.context.flag);
}

// DoublePercent reveals a second formatting pass, in which "50%%" would shrink to "50%". In such a
// pass the %s and %n cases would read or write through arguments that were never passed.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UbWarningArgumentTest,
    testing::Values(PercentCase{"PercentSPercentN", "100%s%n"}, PercentCase{"LonePercent", "%"},
                    PercentCase{"DoublePercent", "50%%"},
                    PercentCase{"ManyConversions", "/data/%s%s%s%s%s%s%s%s%d%f.vdb"},
                    PercentCase{"Empty", ""}),
    testing::PrintToStringParamName());

TEST(UbPostWarning, PassesTheGivenContextFieldsThrough)
{
    WarningSink sink;
    // 1LL << 40 is 1099511627776, whose low 32 bits are all zero, so a line number cut to 32 bits
    // would arrive as 0. The flag is true here because UB_WARNING_AT_LINE gives false.
    const UbCallContext context{"some/file.cpp", "Function", 1LL << 40, "void ns::Function(int)",
                                true};
    // The second argument holds "%i", a valid conversion, so it would not survive being used as a
    // format itself.
    Ub_PostWarningHelper(context, "OpenVDB file %s has no grid %s", "a.vdb", "dens%ity");
    ASSERT_EQ(sink.posted().size(), 1u);
    const UbCallContext& got = sink.posted()[0].context;
    EXPECT_STREQ(got.file, "some/file.cpp");
    EXPECT_STREQ(got.function, "Function");
    EXPECT_EQ(got.line, 1LL << 40);
    EXPECT_STREQ(got.prettyFunction, "void ns::Function(int)");
    EXPECT_TRUE(got.flag);
    EXPECT_EQ(sink.posted()[0].text, "OpenVDB file a.vdb has no grid dens%ity");
}

TEST(UbPostWarning, DefaultSinkPrintsOneLineToStandardError)
{
    // A null sink selects the default one. The old sink goes back before the comparison, so a
    // failed check cannot leave the default in place.
    const UbWarningSink previous = Ub_SetWarningSink(nullptr);
    testing::internal::CaptureStderr();
    CouldNotOpen("100%s%n");
    const std::string text = testing::internal::GetCapturedStderr();
    Ub_SetWarningSink(previous);
    // The posted text has no line break; the default sink adds it. Neither the full signature nor
    // the flag is printed.
    EXPECT_EQ(text, std::string("Warning in CouldNotOpen at line 412 of ") + __FILE__ +
                        ": Could not open OpenVDB file: 100%s%n\n");
}

} // namespace
} // namespace plat::test
