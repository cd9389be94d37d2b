// Benchmarks that compare exchanges between processes pin every process to
// one CPU, so that an exchange costs the same context switches in the
// measurement and in its baseline, whatever else the machine does.
#pragma once

#include <sched.h>
#include <sys/types.h>

// Pins a process (0: this one; its later children inherit it) to CPU 0.
inline void pin_to_one_cpu(pid_t pid = 0) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  sched_setaffinity(pid, sizeof one, &one);
}
