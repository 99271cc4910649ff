// Times Read through the plug-in against the same OpenVDB work done directly, on four fixtures,
// at native size and at a target of one eighth of it, then what ten cuts of the level-set sphere
// cost Read, and prints both as tables:
//     kelvdb-bench [--dir FOLDER]
// FOLDER keeps the fixtures between runs; without it they go to a temporary folder.
#include "bench/fixtures.h"
#include "bench/peakMemory.h"
#include "bench/readRoads.h"
#include "bench/truncatedCuts.h"

#include <openvdb/openvdb.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace plat::bench {
namespace {

constexpr int _allThreadRepetitions = 5;

// One row of the main table: a fixture at one target size, with the figures of both roads. The
// fixture is a pointer into the vector given to _MakeCases, so that vector must outlive the cases.
struct _Case {
    const Fixture* fixture;
    uint64_t targetBytes;
    // The size the plug-in produced when the case was made; timed reads on both roads must match
    // it.
    uint64_t denseBytes;
    std::vector<double> seconds[2][2]; // [road][one thread]
    // Indexed by the numeric value of Road, like the first index of seconds.
    PeakMemory peak[2];
};

uint64_t _Read(Road road, const _Case& c)
{
    return road == Road::Plugin ? ReadThroughPlugin(*c.fixture, c.targetBytes)
                                : ReadBare(*c.fixture, c.targetBytes);
}

// Times one read, including the release of what it made, and checks the size after the clock has
// stopped.
double _TimeRead(Road road, const _Case& c)
{
    const auto begin = std::chrono::steady_clock::now();
    const uint64_t bytes = _Read(road, c);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    // Times are comparable only if both roads did the same amount of work. A Read that gives false
    // counts as 0 bytes, so it shows up here as a mismatch too.
    if (bytes != c.denseBytes) {
        throw std::runtime_error("the two roads disagree on " + c.fixture->name);
    }
    return elapsed.count();
}

// Takes a copy because it sorts. An even count averages the middle pair, so 1, 2, 4, 9 gives 3;
// the five runs on all threads give the third smallest. The list must not be empty.
double _Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Alternates which road goes first, so that neither always runs on a cache warmed by the other.
void _TimeAll(std::vector<_Case>& cases, int repetitions, bool oneThread)
{
    // Repetitions form the outer loop, so the runs of one case are spread over the whole session
    // and a slow spell does not fall on a single case.
    for (int repetition = 0; repetition < repetitions; ++repetition) {
        for (_Case& c : cases) {
            for (const Road road : repetition % 2 ? std::vector<Road>{Road::Bare, Road::Plugin}
                                                  : std::vector<Road>{Road::Plugin, Road::Bare}) {
                // The flag serves as the second index: false is 0, all threads, and true is 1, one
                // thread.
                c.seconds[int(road)][oneThread].push_back(_TimeRead(road, c));
            }
        }
    }
}

std::vector<_Case> _MakeCases(const std::vector<Fixture>& fixtures)
{
    std::vector<_Case> cases;
    for (const Fixture& fixture : fixtures) {
        // Also warms the page cache and loads the plug-in.
        const uint64_t native = ReadThroughPlugin(fixture, 0);
        // Target 0 means native size. A dense 256³ float grid takes 64 MiB, so its second case
        // aims at 8 MiB.
        for (const uint64_t target : {uint64_t(0), native / 8}) {
            _Case c{&fixture, target, 0, {}, {}};
            // Read again because the reduced size usually differs from the target: the factor is
            // rounded to stay below it.
            c.denseBytes = ReadThroughPlugin(fixture, target);
            cases.push_back(c);
        }
    }
    return cases;
}

void _PrintTable(const std::vector<_Case>& cases)
{
    constexpr int plugin = int(Road::Plugin);
    constexpr int bare = int(Road::Bare);
    std::printf("| fixture | target | dense MiB | Read ms | bare ms | Read/bare | Read GB/s | bare GB/s "
                "| Read peak MiB | bare peak MiB | Read 1→%d× | bare 1→%d× |\n",
                tbb::info::default_concurrency(), tbb::info::default_concurrency());
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const _Case& c : cases) {
        double all[2], one[2], peakMiB[2];
        for (const int road : {plugin, bare}) {
            all[road] = _Median(c.seconds[road][0]);
            one[road] = _Median(c.seconds[road][1]);
            // Subtracting the baseline leaves what the read added to the process.
            peakMiB[road] = double(c.peak[road].peakBytes - c.peak[road].baselineBytes) / (1 << 20);
        }
        // Throughput counts dense output bytes, not file bytes, in decimal gigabytes, while memory
        // is in MiB. A Read/bare below 1 means the plug-in was faster. The last two columns are
        // speed-ups: 12 s on one thread against 1.5 s on all threads prints 8.0.
        std::printf("| %s | %s | %.0f | %.0f | %.0f | %.2f | %.2f | %.2f | %.0f | %.0f | %.1f | %.1f |\n",
                    c.fixture->name.c_str(), c.targetBytes ? "1/8" : "full",
                    double(c.denseBytes) / (1 << 20), 1e3 * all[plugin], 1e3 * all[bare],
                    all[plugin] / all[bare], 1e-9 * c.denseBytes / all[plugin],
                    1e-9 * c.denseBytes / all[bare], peakMiB[plugin], peakMiB[bare],
                    one[plugin] / all[plugin], one[bare] / all[bare]);
    }
}

// DescribeCutRead turns exceptions into text, so a refused file is timed up to its refusal.
double _TimeCutRead(const Fixture& cut)
{
    const auto begin = std::chrono::steady_clock::now();
    DescribeCutRead(cut);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    return elapsed.count();
}

void _ReportCuts(const Fixture& whole)
{
    std::printf("\n| %s cut to bytes | Read ms | Read peak MiB | outcome |\n|---:|---:|---:|---|\n",
                whole.name.c_str());
    for (const Fixture& cut : WriteCuts(whole)) {
        // This first read is not timed; it supplies the outcome text and brings the file into the
        // page cache.
        std::string outcome = DescribeCutRead(cut);
        // Messages may quote the file's path; a fixed word keeps the table independent of the
        // folder.
        for (size_t at; (at = outcome.find(cut.path.string())) != std::string::npos;) {
            outcome.replace(at, cut.path.string().size(), "FILE");
        }
        std::vector<double> seconds;
        for (int repetition = 0; repetition < _allThreadRepetitions; ++repetition) {
            seconds.push_back(_TimeCutRead(cut));
        }
        const PeakMemory peak = MeasurePeakInChild(Road::Plugin, cut, 0);
        std::printf("| %ju | %.2f | %.0f | %s |\n", uintmax_t(std::filesystem::file_size(cut.path)),
                    1e3 * _Median(seconds), double(peak.peakBytes - peak.baselineBytes) / (1 << 20),
                    outcome.c_str());
    }
}

// Runs the stages in order: fixtures, cases, timings, peaks, then the tables. The fixtures vector
// stays untouched after the cases are made, since they point into it.
int _Run(const std::filesystem::path& dir)
{
    openvdb::initialize();
    const std::vector<Fixture> fixtures = PrepareFixtures(dir);
    std::vector<_Case> cases = _MakeCases(fixtures);
    _TimeAll(cases, _allThreadRepetitions, /*oneThread=*/false);
    {
        // One run: a single thread takes up to half a minute per case.
        const tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
        // The limit lasts as long as the control object, so this call has to stay inside the
        // block.
        _TimeAll(cases, 1, /*oneThread=*/true);
    }
    for (_Case& c : cases) {
        for (const Road road : {Road::Plugin, Road::Bare}) {
            // Measured apart from the timings, so that starting a process never falls inside a
            // timed interval.
            c.peak[int(road)] = MeasurePeakInChild(road, *c.fixture, c.targetBytes);
        }
    }
    std::printf("Medians of %d interleaved runs on all threads, one run on one thread; peak is "
                "resident memory above the process's before the read.\n\n",
                _allThreadRepetitions);
    _PrintTable(cases);
    for (const Fixture& fixture : fixtures) {
        if (fixture.name == "sphere200") {
            _ReportCuts(fixture);
        }
    }
    return 0;
}

} // namespace
} // namespace plat::bench

// Exits with 0 on success, 1 on an exception and 2 on wrong usage.
int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    try {
        // Must come before the argument checks: a measuring child is this same program with six
        // arguments, which the checks below would reject as wrong usage.
        if (plat::bench::RunPeakChild(argc, argv)) {
            return 0;
        }
        if (argc == 3 && std::strcmp(argv[1], "--dir") == 0) {
            // A folder named by the user is kept, with the fixtures and the cuts written beside
            // them.
            return plat::bench::_Run(argv[2]);
        }
        if (argc != 1) {
            std::fprintf(stderr, "usage: %s [--dir FOLDER]\n", argv[0]);
            return 2;
        }
        std::string pattern = (fs::temp_directory_path() / "kelvdb-bench-XXXXXX").string();
        // Replaces the trailing X's in place, so the pattern has to be a writable string and
        // afterwards holds the folder's real name.
        if (!mkdtemp(pattern.data())) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        const int status = plat::bench::_Run(pattern);
        fs::remove_all(pattern);
        return status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kelvdb-bench: %s\n", error.what());
        return 1;
    }
}
