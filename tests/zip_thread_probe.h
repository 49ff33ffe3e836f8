// zip_thread_probe.h: what the packing tests look at in the threads of the
// test process itself (zip_thread_probe_posix.cpp reads /proc,
// zip_thread_probe_windows.cpp walks a thread snapshot).
#pragma once

namespace quillmore::testing {

// The processors the system reports, asked without the C++ library.
unsigned processorCount();

// Threads of this process now running below the main thread's priority.
int threadsBelowNormal();

// Whether a thread of this process can still be put below the main
// thread's priority (not so when the whole test already runs at the lowest).
bool priorityCanDrop();

}  // namespace quillmore::testing
