/*
 * Redirects platform output into an object for its lifetime, and ties a temporary folder to
 * another. Both sinks capture a pointer to their object, so it must stay at one address while
 * installed. Warning captures nest if destroyed in reverse order; debug captures do not, since the
 * destructor clears the sink and the switch instead of restoring earlier ones.
 */
#include "tests/util/capture.h"

#include "base/ub/debug.h"
#include "tests/util/plugin.h"

#include <cstdlib>
#include <stdexcept>

namespace plat::test {

WarningCapture::WarningCapture()
{
    _previous = Ub_SetWarningSink([this](const UbCallContext& context, const std::string& text) {
        _warnings.push_back(PostedWarning{context.file, context.function, context.line,
                                          context.prettyFunction, context.flag, text});
    });
}

WarningCapture::~WarningCapture()
{
    Ub_SetWarningSink(_previous);
}

DebugCapture::DebugCapture(bool enabled)
{
    PluginFactory(); // the switch exists once the plug-in's registrations have run
    if (!UbDebug::SetEnabled("KELOPENVDB_DEBUG_TEXTURE", enabled)) {
        throw std::logic_error("the plug-in did not register KELOPENVDB_DEBUG_TEXTURE");
    }
    UbDebug::SetOutputSink([this](const std::string& text) { _messages.push_back(text); });
}

DebugCapture::~DebugCapture()
{
    UbDebug::SetOutputSink(nullptr);
    UbDebug::SetEnabled("KELOPENVDB_DEBUG_TEXTURE", false);
}

std::string DebugCapture::text() const
{
    std::string all;
    for (const std::string& message : _messages) {
        all += message;
    }
    return all;
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvdb-test-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so the pattern names the real folder only after this
    // call.
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    _path = pattern;
}

TempDir::~TempDir()
{
    // With an error_code, a failed removal is reported there and not thrown out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

} // namespace plat::test
