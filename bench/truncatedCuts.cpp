/*
 * Writes shortened copies of a fixture and reports in one string how the plug-in takes each.
 */
#include "bench/truncatedCuts.h"

#include "bench/readRoads.h"

#include "base/ub/warning.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace plat::bench {

std::vector<Fixture> WriteCuts(const Fixture& whole)
{
    std::ifstream in(whole.path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Fixture> cuts;
    for (size_t i = 0; i < 10; ++i) {
        // Multiplying before dividing makes the last cut exactly one byte short: 1001 bytes give
        // 1, 112, 223 and so on up to 1000. The file needs at least two bytes.
        const size_t length = 1 + i * (bytes.size() - 2) / 9;
        Fixture cut{whole.name + " cut to " + std::to_string(length) + " bytes",
                    whole.path.string() + ".cut" + std::to_string(i), whole.gridName};
        std::ofstream(cut.path, std::ios::binary).write(bytes.data(), std::streamsize(length));
        cuts.push_back(cut);
    }
    return cuts;
}

std::string DescribeCutRead(const Fixture& cut)
{
    std::string warning;
    // The sink refers to a local variable, so the previous one must be back in place before this
    // function returns.
    const UbWarningSink previous = Ub_SetWarningSink(
        [&warning](const UbCallContext& context, const std::string& text) {
            warning = "warning " + std::to_string(context.line) + ": " + text;
        });
    std::string outcome;
    try {
        // The condition runs the read first, so the warning is examined after it was set.
        outcome = ReadThroughPlugin(cut, 0) ? "read" : warning.empty() ? "false" : warning;
    } catch (const std::exception& error) {
        outcome = std::string("exception: ") + error.what();
    }
    Ub_SetWarningSink(previous);
    return outcome;
}

} // namespace plat::bench
