// What tests observe of the platform: warnings, debug output and memory tags, each captured for
// the lifetime of one object, plus a temporary folder removed at the end of the test.
#pragma once

#include "base/ub/warning.h"

#include <filesystem>
#include <string>
#include <vector>

namespace plat::test {

struct PostedWarning {
    std::string file;
    std::string function;
    int64_t line;
    std::string prettyFunction;
    bool flag;
    std::string text;
};

class WarningCapture {
public:
    WarningCapture();
    ~WarningCapture();
    const std::vector<PostedWarning>& warnings() const { return _warnings; }

private:
    std::vector<PostedWarning> _warnings;
    UbWarningSink _previous;
};

// Loads the plug-in, switches its debug switch on (or off) and collects what is printed.
class DebugCapture {
public:
    explicit DebugCapture(bool enabled = true);
    ~DebugCapture();
    const std::vector<std::string>& messages() const { return _messages; }
    std::string text() const;

private:
    std::vector<std::string> _messages;
};

class TempDir {
public:
    TempDir();
    ~TempDir();
    std::filesystem::path path(const std::string& name) const { return _path / name; }
    const std::filesystem::path& path() const { return _path; }

private:
    std::filesystem::path _path;
};

} // namespace plat::test
