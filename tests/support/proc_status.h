// What /proc says of a process: the figures tests and benchmarks read of
// the daemons they start.
#pragma once

#include <sys/types.h>

// A field of /proc/PID/status in KiB ("VmRSS:", "RssAnon:"); -1 when there
// is none.
long status_kib(pid_t pid, const char* field);
