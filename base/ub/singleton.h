// Process-wide singletons, made on first request and kept until the process ends.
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

    static inline T* _instance = nullptr;
};

} // namespace plat
