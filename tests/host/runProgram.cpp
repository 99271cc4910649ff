/*
 * Starts a child process with its standard output and error redirected to two files in a temporary
 * directory, waits for it to end, then reads both files back. With files in place of pipes, a
 * child that prints a lot cannot block on a full pipe while the parent waits.
 */
#include "tests/host/runProgram.h"

#include "tests/util/capture.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace plat::test {
namespace {

std::string _ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

ProgramRun RunProgram(const std::vector<std::string>& argv)
{
    TempDir dir;
    const std::string outPath = dir.path("stdout").string();
    const std::string errPath = dir.path("stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    // posix_spawn finds the end of the argument list by this null pointer.
    args.push_back(nullptr);
    pid_t pid = 0;
    // args[0] is used as a path, without a PATH search, and environ passes on the caller's setenv
    // and unsetenv changes.
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot run " + argv[0]);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        throw std::runtime_error("lost " + argv[0]);
    }
    return ProgramRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                      WIFSIGNALED(status) ? WTERMSIG(status) : 0, _ReadFile(outPath),
                      _ReadFile(errPath)};
}

} // namespace plat::test
