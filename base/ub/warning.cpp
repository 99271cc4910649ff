/*
 * Formats a warning, then hands it to the installed sink or to standard error; one mutex guards
 * the sink.
 */
#include "base/ub/warning.h"

#include "base/ub/printf.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace plat {
namespace {

struct _WarningState {
    std::mutex mutex;
    UbWarningSink sink;
};

_WarningState& _State()
{
    static _WarningState* state = new _WarningState; // outlives every library's exit-time code
    return *state;
}

} // namespace

void Ub_PostWarningHelper(const UbCallContext& context, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = Ub_VFormat(format, args);
    va_end(args);
    UbWarningSink sink;
    {
        std::lock_guard<std::mutex> lock(_State().mutex);
        // Copied out so that the call below runs unlocked: a sink may itself post a warning or
        // replace the sink without deadlock.
        sink = _State().sink;
    }
    if (sink) {
        sink(context, text);
    } else {
        std::fprintf(stderr, "Warning in %s at line %" PRId64 " of %s: %s\n", context.function,
                     context.line, context.file, text.c_str());
    }
}

UbWarningSink Ub_SetWarningSink(UbWarningSink sink)
{
    std::lock_guard<std::mutex> lock(_State().mutex);
    // After the swap the parameter holds the former sink, which is returned.
    std::swap(sink, _State().sink);
    return sink;
}

} // namespace plat
