/*
 * Measures a read by starting this executable again with a private flag. The child loads the
 * libraries, notes its resident memory, reads, and prints that baseline and its high-water mark;
 * the parent collects both numbers through a pipe. The argument list built by MeasurePeakInChild
 * and the one parsed by RunPeakChild must agree in count and order. The figures come from /proc,
 * so this works on Linux.
 */
#include "bench/peakMemory.h"

#include "bench/readRoads.h"

#include "base/ub/warning.h"

#include <openvdb/openvdb.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace plat::bench {
namespace {

constexpr const char* _childFlag = "--peak-child";

// A field of /proc/self/status, in bytes.
uint64_t _StatusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Including the colon keeps a longer field name with the same beginning from matching.
        if (line.compare(0, field.size() + 1, field + ":") == 0) {
            // The kernel reports kB, and stoull skips the blanks and stops at the unit: "VmRSS:
            // 2048 kB" gives 2097152.
            return std::stoull(line.substr(field.size() + 1)) * 1024;
        }
    }
    throw std::runtime_error("no " + field + " in /proc/self/status");
}

uint64_t _Read(Road road, const Fixture& fixture, uint64_t targetBytes)
{
    return road == Road::Plugin ? ReadThroughPlugin(fixture, targetBytes)
                                : ReadBare(fixture, targetBytes);
}

} // namespace

PeakMemory MeasurePeakInChild(Road road, const Fixture& fixture, uint64_t targetBytes)
{
    const std::vector<std::string> args = {"/proc/self/exe", _childFlag,
                                           road == Road::Plugin ? "plugin" : "bare",
                                           fixture.path.string(), fixture.gridName,
                                           std::to_string(targetBytes)};
    // These pointers refer to the strings in args, which must stay alive and unchanged until the
    // spawn.
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Without this the parent would hold a write end itself, and the loop below would never see
    // the end of the output.
    close(pipeEnds[1]);
    // posix_spawn returns the error number, so strerror takes that and not errno.
    if (spawned != 0) {
        close(pipeEnds[0]);
        throw std::runtime_error(std::string("cannot start a child: ") + strerror(spawned));
    }
    std::string output;
    char buffer[256];
    ssize_t count;
    // Drains the pipe before waiting, so the child cannot block on a full pipe while the parent
    // waits for it.
    while ((count = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, size_t(count));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    PeakMemory peak{};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(output.c_str(), "%lu %lu", &peak.baselineBytes, &peak.peakBytes) != 2) {
        throw std::runtime_error("peak-memory child failed on " + fixture.path.string());
    }
    return peak;
}

bool RunPeakChild(int argc, char** argv)
{
    // The six are the program, the flag, the road, the file, the grid and the target.
    if (argc != 6 || std::strcmp(argv[1], _childFlag) != 0) {
        return false;
    }
    const Road road = std::strcmp(argv[2], "plugin") == 0 ? Road::Plugin : Road::Bare;
    const Fixture fixture{"", argv[3], argv[4]};
    const uint64_t targetBytes = std::stoull(argv[5]);
    // Loads what either road loads, so that the baseline holds the libraries of both.
    openvdb::initialize();
    PluginFactory();
    // The parent reports the outcome of the same read; here only the memory counts.
    Ub_SetWarningSink([](const UbCallContext&, const std::string&) {});
    // Taken after the loading above, so that the libraries are not charged to the read.
    const uint64_t baseline = _StatusBytes("VmRSS");
    try {
        _Read(road, fixture, targetBytes);
    } catch (const std::exception&) {
        // What the read cost until it failed is still its figure.
    }
    // The high-water mark does not fall when memory is freed, so buffers the read has already
    // released still count.
    std::printf("%lu %lu\n", baseline, _StatusBytes("VmHWM"));
    return true;
}

} // namespace plat::bench
