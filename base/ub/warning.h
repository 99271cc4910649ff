// Warnings posted with the context of the call that posts them. By default each warning prints
// one line to standard error; hosts and tests may install their own sink.
#pragma once

#include "base/sys/export.h"

#include <cstdint>
#include <functional>
#include <string>

namespace plat {

struct UbCallContext {
    const char* file;
    const char* function;
    int64_t line;
    const char* prettyFunction;
    bool flag;
};

SYS_API void Ub_PostWarningHelper(const UbCallContext& context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

using UbWarningSink = std::function<void(const UbCallContext& context, const std::string& text)>;
// Returns the sink it replaces; an empty sink means standard error.
SYS_API UbWarningSink Ub_SetWarningSink(UbWarningSink sink);

} // namespace plat

// The line is given, not taken from the preprocessor: each warning keeps its own fixed number.
#define UB_WARNING_AT_LINE(line, ...)                                                              \
    ::plat::Ub_PostWarningHelper(                                                                  \
        ::plat::UbCallContext{__FILE__, __func__, line, __PRETTY_FUNCTION__, false}, __VA_ARGS__)
