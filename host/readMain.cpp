// kelvdb-read: loads the plug-in as the platform would, reads one grid of a file through it and
// prints what the platform sees.
#include "base/ub/debug.h"
#include "host/arguments.h"
#include "host/jsonOutput.h"
#include "host/pluginLoader.h"
#include "host/rawOutput.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <typeinfo>

namespace plat {
namespace {

// _notRead means that Read returned false, and the JSON is still printed. _usage also covers
// plug-in and raw output failures. _exception means that creating or reading the data threw, and
// then no JSON appears.
enum _ExitStatus { _read = 0, _notRead = 1, _usage = 2, _exception = 3 };

// Messages of some exceptions embed whole inputs.
constexpr size_t _maxMessageBytes = 4096;

void _Fail(const std::string& line)
{
    // The line is passed as an argument, not as the format, so a % in a path prints as it is.
    std::fprintf(stderr, "kelvdb-read: %s\n", line.c_str());
}

std::string _Demangle(const std::type_info& type)
{
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // A non-zero status leaves the mangled name. The name is copied before the malloc'ed buffer is
    // freed, and freeing null does nothing.
    const std::string name = status == 0 ? demangled : type.name();
    std::free(demangled);
    return name;
}

// Inside a catch (...) clause.
std::string _CurrentExceptionType()
{
    // Null when the exception in flight did not come from C++.
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? _Demangle(*type) : "an exception";
}

// The built module while the build tree is there, else one installed beside the host.
std::string _DefaultPluginPath()
{
    std::error_code error;
    // The error_code overload reports a failed lookup as false instead of throwing.
    if (std::filesystem::exists(KELVDB_BUILT_PLUGIN, error)) {
        return KELVDB_BUILT_PLUGIN;
    }
    // The link names the running binary whatever the working directory is: /opt/bin/kelvdb-read
    // gives /opt/bin/kelOpenVDB.so.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path() / "kelOpenVDB.so").string();
}

// Runs the stages in a fixed order: arguments, plug-in, factory, debug switch, read, raw file,
// JSON. A stage that fails prints one line to stderr and returns its status, so later stages can
// rely on the earlier ones.
int _Run(int argc, const char* const argv[])
{
    ReadArguments arguments;
    try {
        arguments = ParseReadArguments(argc, argv);
    } catch (const UsageError& error) {
        _Fail(std::string(error.what()) + "; usage: " + kReadUsage);
        return _usage;
    }

    const std::string pluginPath =
        arguments.pluginPath.empty() ? _DefaultPluginPath() : arguments.pluginPath;
    const KelFieldTextureDataFactoryBase* factory = nullptr;
    try {
        LoadPlugin(pluginPath);
    } catch (const PluginLoadError& error) {
        _Fail(error.what());
        return _usage;
    } catch (const std::exception& error) {
        // Thrown by one of the plug-in's registration functions.
        _Fail("plug-in " + pluginPath + ": " + _Demangle(typeid(error)) + " while registering: " +
              std::string(error.what()).substr(0, _maxMessageBytes));
        return _usage;
    } catch (...) {
        _Fail("plug-in " + pluginPath + ": " + _CurrentExceptionType() + " while registering");
        return _usage;
    }
    try {
        factory = &FindFieldTextureFactory("KelOpenVDB_TextureData");
    } catch (const PluginLoadError& error) {
        _Fail("plug-in " + pluginPath + ": " + error.what());
        return _usage;
    }
    // Possible only after LoadPlugin, because the plug-in's own registration creates the switch,
    // and needed before Read for its messages to show.
    if (arguments.debug && !UbDebug::SetEnabled("KELOPENVDB_DEBUG_TEXTURE", true)) {
        _Fail("plug-in " + pluginPath + ": no debug switch KELOPENVDB_DEBUG_TEXTURE");
        return _usage;
    }

    const std::string& file = arguments.filePath;
    // Declared outside the try block, as the output below needs both even when Read returns false.
    KelFieldTextureDataSharedPtr data;
    bool read = false;
    try {
        // The plug-in's factory ignores the field index and purpose. A target of 0 bytes turns its
        // down-sampling off.
        data = factory->_New(file, arguments.gridName, 0, "", arguments.targetBytes);
        read = data->Read();
    } catch (const std::exception& error) {
        _Fail(file + ": " + _Demangle(typeid(error)) + " while reading grid " +
              arguments.gridName + ": " + std::string(error.what()).substr(0, _maxMessageBytes));
        return _exception;
    } catch (...) {
        _Fail(file + ": " + _CurrentExceptionType() + " while reading grid " + arguments.gridName);
        return _exception;
    }

    // This check meets WriteRawBuffer's precondition. Writing the raw file before the JSON means
    // that a failure here leaves stdout empty.
    if (!arguments.rawPath.empty() && data->HasRawBuffer()) {
        try {
            WriteRawBuffer(arguments.rawPath, *data);
        } catch (const RawOutputError& error) {
            _Fail(error.what());
            return _usage;
        }
    }
    WriteTextureJson(std::cout, read, *data);
    // Flushed before the message below, so that the JSON comes first where both streams share a
    // terminal.
    std::cout.flush();
    if (!read) {
        _Fail(file + ": grid " + arguments.gridName + " was not read");
        return _notRead;
    }
    return _read;
}

} // namespace
} // namespace plat

int main(int argc, char* argv[])
{
    return plat::_Run(argc, argv);
}
