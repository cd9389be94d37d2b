// The media daemon's socket and its one select() loop: the listening socket,
// up to 16 clients and the signal pipe.
#pragma once

// Creates the signal pipe (both ends non-blocking). false when pipe() fails.
bool signal_pipe_open();
// The write end, for the signal handlers; -1 when there is none.
int signal_pipe_writer();
// Installs the handler that writes the signal number into the pipe.
bool signal_to_pipe(int signo);

// Binds and listens on /tmp/quilsock (through the device root). Exits the
// process with status 1 when the socket cannot be made, as start-up requires.
int server_listen();

// Runs until MSG_QUIT; then closes the listening socket.
void server_loop(int listen_fd);

// One pass: waits for input and serves it. Used by server_loop.
void server_pass(int listen_fd);
