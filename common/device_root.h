// The device root: the box's fixed absolute paths (/dos/..., /tmp/quilsock,
// /dev/ttyS1, ...) mapped onto a directory of a development machine.
//
// With QUIL_ROOT unset or empty every path stands as it is (the box); with
// QUIL_ROOT=/some/dir a device path becomes /some/dir followed by the path.
// Every file that a daemon opens, stats, unlinks, binds, connects to, maps or
// executes is reached through these functions; nothing else pastes prefixes.
#pragma once

#include <cstdio>
#include <string>
#include <sys/stat.h>

// The real path of a device path.
std::string dev_path(const char* device_path);

// The same, into a caller's buffer; false (and an empty buffer) when it does
// not fit.
bool dev_path_buf(const char* device_path, char* out, size_t out_size);

// File-system calls on device paths.
FILE* dev_fopen(const char* device_path, const char* mode);
int dev_open(const char* device_path, int flags, int mode = 0);
int dev_stat(const char* device_path, struct stat* st);
int dev_unlink(const char* device_path);
int dev_rename(const char* from_device_path, const char* to_device_path);
int dev_access(const char* device_path, int how);
