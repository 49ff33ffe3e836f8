// thread_priority.h: lowering the scheduling priority of one thread, so that
// long background work (packing a database on every core) leaves the PC
// responsive for the operator. thread_priority_posix.cpp and
// thread_priority_windows.cpp implement it; CMake picks one.
#pragma once

#include "error.h"

namespace quillmore {

// Puts the calling thread (only it, not the whole process) below the normal
// priority: Windows' "below normal" level, a higher nice value on Linux.
// Failing leaves the thread as it was; callers may go on regardless.
Status lowerThreadPriority();

}  // namespace quillmore
