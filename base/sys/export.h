// Marks the platform's classes as visible outside their library, also from code built with
// hidden visibility (the plug-in), so that template statics such as singletons stay one object.
#pragma once

#define SYS_API __attribute__((visibility("default")))
