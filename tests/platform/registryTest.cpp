// Ub_RegistryInit: registration functions run when their key's functions are run, each once, in
// the order they were added, and only for their own key.
#include "base/ub/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plat::test {
namespace {

// Shared by the registration functions below, which append their names, so both order and
// repetition can be read from it. Each test clears it first, because names from an earlier test
// would otherwise remain.
std::vector<std::string> ran;

// The two arguments are ignored; they are there because the function has to match
// Ub_RegistryFunction.
void First(void*, void*)
{
    ran.push_back("First");
}
void Second(void*, void*)
{
    ran.push_back("Second");
}
void Third(void*, void*)
{
    ran.push_back("Third");
}
void Late(void*, void*)
{
    ran.push_back("Late");
}
void AddedDuringRun(void*, void*)
{
    ran.push_back("AddedDuringRun");
}
// Adds a function for key C while the functions of key C are being run. It notes its own name
// first, so the list shows whether the new function came after it.
void AddsAnother(void*, void*)
{
    ran.push_back("AddsAnother");
    Ub_RegistryInit::Add("libAdded", &AddedDuringRun, "RegistryTestKeyC");
}

// The newest record of the function.
const Ub_RegistryInit::Record* Find(const std::vector<Ub_RegistryInit::Record>& records,
                                    Ub_RegistryFunction function)
{
    // Searches from the back, so if a function was added more than once, as when the tests are
    // repeated in one process, the record of the latest add is found.
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        if (record->function == function) {
            // Points into the caller's vector, so it is valid just as long as that vector lives
            // unchanged. The callers keep the vector in a named variable for this reason.
            return &*record;
        }
    }
    return nullptr;
}

using Names = std::vector<std::string>;

TEST(UbRegistryInit, RunsEachFunctionOnceInOrderForItsKey)
{
    ran.clear();
    Ub_RegistryInit::Add("libOne", &First, "RegistryTestKeyA");
    Ub_RegistryInit::Add("libOne", &Second, "RegistryTestKeyB");
    Ub_RegistryInit::Add("libTwo", &Third, "RegistryTestKeyA");
    // Adding must only store the function; nothing has been run yet.
    EXPECT_TRUE(ran.empty());

    // A copy taken before any run. Its records keep the state of this moment, which is why a new
    // copy is taken after the steps.
    const std::vector<Ub_RegistryInit::Record> added = Ub_RegistryInit::GetRecords();
    const Ub_RegistryInit::Record* record = Find(added, &Third);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->libraryName, "libTwo");
    EXPECT_EQ(record->registryKey, "RegistryTestKeyA");
    EXPECT_FALSE(record->ran);

    struct Step {
        const char* run; // key to run; null: add Late for key A
        Names ranSoFar;
    };
    // The lists are cumulative. Key A gives First and Third, passing over Second, which was added
    // between them for key B. Running A again or an unknown key adds nothing. Late, added after A
    // has run, stays pending through a run of B and comes with the next run of A, without First
    // and Third being repeated.
    const Step steps[] = {
        {"RegistryTestKeyA", {"First", "Third"}},
        {"RegistryTestKeyA", {"First", "Third"}},
        {"RegistryTestKeyUnknown", {"First", "Third"}},
        {"RegistryTestKeyB", {"First", "Third", "Second"}},
        {nullptr, {"First", "Third", "Second"}},
        {"RegistryTestKeyB", {"First", "Third", "Second"}},
        {"RegistryTestKeyA", {"First", "Third", "Second", "Late"}},
        {"RegistryTestKeyA", {"First", "Third", "Second", "Late"}},
    };
    for (const Step& step : steps) {
        // The key is null in the step that adds Late, so that step needs a label of its own.
        SCOPED_TRACE(step.run ? step.run : "add Late");
        if (step.run) {
            Ub_RegistryInit::RunRegistryFunctions(step.run);
        } else {
            Ub_RegistryInit::Add("libThree", &Late, "RegistryTestKeyA");
        }
        EXPECT_EQ(ran, step.ranSoFar);
    }

    const std::vector<Ub_RegistryInit::Record> records = Ub_RegistryInit::GetRecords();
    for (Ub_RegistryFunction function : {&First, &Second, &Third, &Late}) {
        record = Find(records, function);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->ran);
    }
}

TEST(UbRegistryInit, FunctionAddedDuringARunForThatKeyRunsInTheSameRun)
{
    ran.clear();
    Ub_RegistryInit::Add("libAdder", &AddsAnother, "RegistryTestKeyC");
    Ub_RegistryInit::RunRegistryFunctions("RegistryTestKeyC");
    EXPECT_EQ(ran, Names({"AddsAnother", "AddedDuringRun"}));
    // The second run shows that both functions were marked as run, the one added halfway included.
    // If AddsAnother ran again, it would also add one more record.
    Ub_RegistryInit::RunRegistryFunctions("RegistryTestKeyC");
    EXPECT_EQ(ran, Names({"AddsAnother", "AddedDuringRun"}));
}

} // namespace
} // namespace plat::test
