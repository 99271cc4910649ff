// UbType: canonical names, declaration, definition with bases, IsA, upcasts and factories.
#include "base/ub/type.h"
#include "tests/platform/tagTrace.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

namespace plat {

struct TypeTestBaseA {
    virtual ~TypeTestBaseA() = default;
    int a = 1;
};
struct TypeTestBaseB {
    virtual ~TypeTestBaseB() = default;
    // Differs from the 1 in the first base, so a read through an address that was not moved would
    // not pass for a correct one.
    int b = 2;
};
// Two bases, so that the upcast to the second one moves the address.
struct TypeTestDerived : TypeTestBaseA, TypeTestBaseB {
    int d = 3;
};
struct TypeTestGrandChild : TypeTestDerived {};
struct TypeTestUnrelated {};
template <class T> struct TypeTestBox {
};

namespace inner {
struct TypeTestNested {};
} // namespace inner

} // namespace plat

namespace notplat {
// The namespace name ends in "plat": cutting every "plat::" out of the text would leave
// "notTypeTestThing".
struct TypeTestThing {};
} // namespace notplat

namespace outer::plat {
struct TypeTestThing {};
} // namespace outer::plat

namespace plat::test {
namespace {

// The type_info reference can be kept, because such objects live until the program ends. The name
// becomes part of a test name, so it must hold only letters, digits and underscores.
struct NameCase {
    const char* name;
    const std::type_info& type;
    const char* canonical;
};

// GoogleTest finds this by argument-dependent lookup, and PrintToStringParamName takes the end of
// the test name from it, for example "BuiltIn".
void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class UbTypeCanonicalNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(UbTypeCanonicalNameTest, StripsOnlyThePlatformNamespace)
{
    EXPECT_EQ(UbType::GetCanonicalTypeName(GetParam().type), GetParam().canonical);
}

// TemplateArguments needs the namespace removed twice, since the full name is
// plat::TypeTestBox<plat::TypeTestBaseA>.
INSTANTIATE_TEST_SUITE_P(
    Types, UbTypeCanonicalNameTest,
    testing::Values(NameCase{"PlatformClass", typeid(TypeTestDerived), "TypeTestDerived"},
                    NameCase{"NestedNamespace", typeid(inner::TypeTestNested),
                             "inner::TypeTestNested"},
                    NameCase{"TemplateArguments", typeid(TypeTestBox<TypeTestBaseA>),
                             "TypeTestBox<TypeTestBaseA>"},
                    NameCase{"OtherNamespaceEndingInPlat", typeid(::notplat::TypeTestThing),
                             "notplat::TypeTestThing"},
                    NameCase{"PlatNestedInOtherNamespace", typeid(::outer::plat::TypeTestThing),
                             "outer::plat::TypeTestThing"},
                    NameCase{"BuiltIn", typeid(int), "int"}),
    testing::PrintToStringParamName());

TEST(UbType, DeclareGivesOneTypePerName)
{
    // The UnknownType case of UbTypeIsATest looks up the same name, so no test in this program may
    // declare it.
    EXPECT_TRUE(UbType::FindByName("TypeTestNeverDeclared").IsUnknown());
    const UbType declared = UbType::Declare("TypeTestOnlyDeclared");
    EXPECT_FALSE(declared.IsUnknown());
    EXPECT_EQ(UbType::Declare("TypeTestOnlyDeclared"), declared);
    EXPECT_EQ(UbType::FindByName("TypeTestOnlyDeclared"), declared);
    EXPECT_EQ(declared.GetTypeName(), "TypeTestOnlyDeclared");
    EXPECT_EQ(declared.GetTypeid(), nullptr);
    EXPECT_TRUE(declared.GetBaseTypes().empty());
    EXPECT_NE(UbType::Declare("TypeTestOtherName"), declared);
}

TEST(UbType, DefineRecordsTheTypeItsBasesAndUpcasts)
{
    const UbType& type =
        UbType::Define<TypeTestDerived, UbType::Bases<TypeTestBaseA, TypeTestBaseB>>();
    // This test never registers the two bases by themselves; Define has to make them known from
    // the Bases list.
    const UbType a = UbType::FindByName("TypeTestBaseA");
    const UbType b = UbType::FindByName("TypeTestBaseB");
    ASSERT_FALSE(a.IsUnknown());
    ASSERT_FALSE(b.IsUnknown());
    EXPECT_EQ(UbType::FindByName("TypeTestDerived"), type);
    EXPECT_EQ(type.GetTypeName(), "TypeTestDerived");
    EXPECT_EQ(type.GetBaseTypes(), std::vector<UbType>({a, b}));
    ASSERT_NE(type.GetTypeid(), nullptr);
    EXPECT_EQ(*type.GetTypeid(), typeid(TypeTestDerived));
    EXPECT_EQ(type.GetSizeof(), sizeof(TypeTestDerived));

    TypeTestDerived object;
    const UbType::CastFunction toA = type.GetCastFunction(typeid(TypeTestBaseA));
    const UbType::CastFunction toB = type.GetCastFunction(typeid(TypeTestBaseB));
    ASSERT_NE(toA, nullptr);
    ASSERT_NE(toB, nullptr);
    EXPECT_EQ(toA(&object, false), static_cast<TypeTestBaseA*>(&object));
    EXPECT_EQ(toB(&object, false), static_cast<TypeTestBaseB*>(&object));
    // Guards the check on toB above: if the second base lay at the object's own address, a cast
    // that returned its input would pass too.
    EXPECT_NE(toB(&object, false), static_cast<void*>(&object));
    // The cast from void* moves nothing, so b reads as 2 only if toB has already adjusted the
    // address.
    EXPECT_EQ(static_cast<TypeTestBaseB*>(toB(&object, false))->b, 2);
    EXPECT_EQ(type.GetCastFunction(typeid(TypeTestUnrelated)), nullptr);

    // Defining again finds the same type.
    EXPECT_EQ((UbType::Define<TypeTestDerived, UbType::Bases<TypeTestBaseA, TypeTestBaseB>>()),
              type);
}

// TypeTestBaseA may already be known from an earlier test as a base of TypeTestDerived, so the
// tags have to open on a repeated Define as well. The inner tag closes before the outer one.
TEST(UbType, DefineOpensItsMemoryTag)
{
    TagTrace trace(true);
    UbType::Define<TypeTestBaseA, UbType::Bases<>>();
    EXPECT_EQ(trace.log(),
              std::vector<std::string>({"+Ub", "+UbType::Define", "-UbType::Define", "-Ub"}));
}

// Holds names and not UbType values, because GoogleTest builds the parameters before
// SetUpTestSuite has defined the types.
struct IsACase {
    const char* name;
    const char* type;
    const char* other;
    bool isA;
};

void PrintTo(const IsACase& c, std::ostream* os)
{
    *os << c.name;
}

class UbTypeIsATest : public testing::TestWithParam<IsACase> {
protected:
    // Runs once before the first case, so the lookups by name succeed even when this suite is run
    // alone.
    static void SetUpTestSuite()
    {
        UbType::Define<TypeTestDerived, UbType::Bases<TypeTestBaseA, TypeTestBaseB>>();
        UbType::Define<TypeTestGrandChild, UbType::Bases<TypeTestDerived>>();
        UbType::Define<TypeTestUnrelated, UbType::Bases<>>();
    }
};

TEST_P(UbTypeIsATest, FollowsTheBases)
{
    const UbType type = UbType::FindByName(GetParam().type);
    const UbType other = UbType::FindByName(GetParam().other);
    EXPECT_EQ(type.IsA(other), GetParam().isA);
}

// BaseOfBase is true only if the search goes on past TypeTestDerived, the single direct base. In
// UnknownType both lookups give the unknown type and the answer is still false, so IsA cannot rest
// on equality alone.
INSTANTIATE_TEST_SUITE_P(
    Pairs, UbTypeIsATest,
    testing::Values(IsACase{"Itself", "TypeTestDerived", "TypeTestDerived", true},
                    IsACase{"FirstBase", "TypeTestDerived", "TypeTestBaseA", true},
                    IsACase{"SecondBase", "TypeTestDerived", "TypeTestBaseB", true},
                    IsACase{"BaseOfBase", "TypeTestGrandChild", "TypeTestBaseB", true},
                    IsACase{"BaseIsNotDerived", "TypeTestBaseA", "TypeTestDerived", false},
                    IsACase{"Siblings", "TypeTestBaseA", "TypeTestBaseB", false},
                    IsACase{"Unrelated", "TypeTestUnrelated", "TypeTestBaseA", false},
                    IsACase{"UnknownType", "TypeTestNeverDeclared", "TypeTestNeverDeclared",
                            false}),
    testing::PrintToStringParamName());

class TestFactory : public UbType::FactoryBase {
public:
    explicit TestFactory(int* destroyed) : _destroyed(destroyed) {}
    ~TestFactory() override { ++*_destroyed; }

private:
    // Not owned. The counter has to outlive the factory, whose destructor writes to it.
    int* _destroyed;
};

// Shares only FactoryBase with TestFactory, so GetFactory has to check the real type of the stored
// factory and give null on a mismatch.
class OtherFactory : public UbType::FactoryBase {};

TEST(UbType, SetFactoryTakesOwnership)
{
    const UbType type = UbType::Declare("TypeTestWithFactory");
    EXPECT_EQ(type._GetFactoryBase(), nullptr);

    int firstDestroyed = 0;
    int secondDestroyed = 0;
    auto first = std::make_unique<TestFactory>(&firstDestroyed);
    TestFactory* const firstAddress = first.get();
    type.SetFactory(std::move(first));
    EXPECT_EQ(type._GetFactoryBase(), firstAddress);
    EXPECT_EQ(type.GetFactory<TestFactory>(), firstAddress);
    EXPECT_EQ(type.GetFactory<OtherFactory>(), nullptr);
    EXPECT_EQ(firstDestroyed, 0);

    // The second factory is allocated while the first is still alive, so their addresses differ
    // for certain. After this call firstAddress is only compared, never dereferenced.
    type.SetFactory(std::make_unique<TestFactory>(&secondDestroyed));
    EXPECT_EQ(firstDestroyed, 1);
    EXPECT_NE(type._GetFactoryBase(), firstAddress);

    // A factory left in place would keep a pointer to the local counter after this function
    // returns.
    type.SetFactory(nullptr);
    EXPECT_EQ(secondDestroyed, 1);
    EXPECT_EQ(type._GetFactoryBase(), nullptr);
}

} // namespace
} // namespace plat::test
