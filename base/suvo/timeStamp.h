// The processor's time-stamp counter, read without a system call.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#else
#error "the timing library reads the x86 time-stamp counter"
#endif

namespace plat {

inline uint64_t SuvoReadTimeStamp()
{
    return __rdtsc();
}

} // namespace plat
