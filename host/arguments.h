// The command line of kelvdb-read.
#pragma once

#include <stdexcept>
#include <string>

namespace plat {

extern const char* const kReadUsage;

struct ReadArguments {
    std::string pluginPath; // empty: the default module
    std::string rawPath;    // empty: no raw output
    bool debug = false;
    std::string filePath;
    std::string gridName;
    unsigned long targetBytes = 0;
};

// Raised with a message that says what is wrong with the command line.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Options may come anywhere; "--" ends them.
ReadArguments ParseReadArguments(int argc, const char* const argv[]);

} // namespace plat
