// Runs a program to the end and keeps what it printed and how it ended.
#pragma once

#include <string>
#include <vector>

namespace plat::test {

struct ProgramRun {
    int exitStatus; // the exit status, or -1 when a signal ended the program
    int signal;
    std::string out;
    std::string err;
};

ProgramRun RunProgram(const std::vector<std::string>& argv);

} // namespace plat::test
