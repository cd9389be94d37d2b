// Signals of the media daemon. Handlers only write the signal number into
// the signal pipe; the work runs in the main loop between requests.
#pragma once

// Installs SIGCHLD, SIGALRM and SIGUSR1 (to the pipe) and SIGSEGV. Exits
// with status 1 when SIGCHLD or SIGALRM cannot be installed.
void install_signal_handlers();

// The main loop's side: runs the work for one byte from the pipe.
void handle_signal_byte(int signo);

// Library reload: the settings cache is flushed first when `flush_settings`.
void reload_library(bool flush_settings);
