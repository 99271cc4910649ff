// Load-time constructors: functions that the loader runs before any static initialiser of the
// library, kept in a code section of their own.
#pragma once

// Priority 101 is the first one that the toolchain leaves to programs; functions of equal
// priority run in link order.
#define SYS_LOAD_TIME_CONSTRUCTOR __attribute__((constructor(101), section(".zulctor"), used))
