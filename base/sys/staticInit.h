// The per-library initialiser: holds one object per source file, built during that file's static
// initialisation and destroyed when the library is unloaded or the process ends.
#pragma once

namespace plat {

template <class T> class SysStaticInit {
public:
    SysStaticInit() = default;
    SysStaticInit(const SysStaticInit&) = delete;
    SysStaticInit& operator=(const SysStaticInit&) = delete;

private:
    T _object;
};

} // namespace plat
