// Process-wide singletons, made on first request and kept until the process ends. The library
// that owns T instantiates UbSingleton<T> explicitly (and declares that instantiation extern in
// T's header), so that every module shares one instance and one creation lock.
#pragma once

#include "base/sys/export.h"

#include <mutex>

namespace plat {

template <class T> class SYS_API UbSingleton {
public:
    static T& GetInstance()
    {
        T* instance = _instance;
        return instance ? *instance : *_CreateInstance();
    }

    static T* _CreateInstance()
    {
        static std::mutex mutex;
        std::lock_guard<std::mutex> lock(mutex);
        if (!_instance) {
            _instance = new T;
        }
        return _instance;
    }

    static T* _instance;
};

template <class T> T* UbSingleton<T>::_instance = nullptr;

} // namespace plat
