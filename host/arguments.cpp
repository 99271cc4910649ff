/*
 * Turns the command line into a ReadArguments in one pass, sorting words into options and
 * positional arguments, then checks the positional count and converts the target. Whatever does
 * not fit is reported by throwing UsageError.
 */
#include "host/arguments.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace plat {

const char* const kReadUsage =
    "kelvdb-read [--plugin PATH] [--raw OUT] [--debug] FILE GRID [TARGET_BYTES]";

namespace {

// Moves the caller's index onto the value, so the main loop does not see that word again. The
// value may begin with a dash, but may not be empty.
std::string _OptionValue(int argc, const char* const argv[], int* at)
{
    const std::string option = argv[*at];
    if (*at + 1 >= argc || argv[*at + 1][0] == '\0') {
        throw UsageError(option + " needs a value");
    }
    return argv[++*at];
}

// strtoul alone would take signs, spaces and trailing text.
unsigned long _ParseTargetBytes(const std::string& text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
        throw UsageError("TARGET_BYTES must be a byte count, not \"" + text + "\"");
    }
    // strtoul sets errno on overflow but does not clear it on success, so an old ERANGE would be
    // mistaken for a new one.
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    if (errno == ERANGE) {
        throw UsageError("TARGET_BYTES " + text + " is too large");
    }
    return value;
}

} // namespace

ReadArguments ParseReadArguments(int argc, const char* const argv[])
{
    ReadArguments arguments;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (int at = 1; at < argc; ++at) {
        const std::string word = argv[at];
        // A lone "-" and an empty word count as positional, as does everything after "--", which
        // allows file names that begin with a dash.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            positional.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "--plugin") {
            arguments.pluginPath = _OptionValue(argc, argv, &at);
        } else if (word == "--raw") {
            arguments.rawPath = _OptionValue(argc, argv, &at);
        } else if (word == "--debug") {
            arguments.debug = true;
        } else {
            throw UsageError("unknown option " + word);
        }
    }
    if (positional.size() < 2) {
        throw UsageError("FILE and GRID are required");
    }
    if (positional.size() > 3) {
        throw UsageError("too many arguments");
    }
    arguments.filePath = positional[0];
    arguments.gridName = positional[1];
    // Without a third word the target keeps the default from ReadArguments.
    if (positional.size() == 3) {
        arguments.targetBytes = _ParseTargetBytes(positional[2]);
    }
    return arguments;
}

} // namespace plat
