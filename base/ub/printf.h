// printf-style formatting into a std::string, shared by debug output and warnings.
#pragma once

#include <cstdarg>
#include <string>

namespace plat {

std::string Ub_VFormat(const char* format, va_list args);

} // namespace plat
