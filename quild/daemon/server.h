// The media daemon's socket and its one select() loop: the listening socket,
// up to 16 clients and the signal pipe.
#pragma once

// Binds and listens on /tmp/quilsock (through the device root). Exits the
// process with status 1 when the socket cannot be made, as start-up requires.
int server_listen();

// Runs until MSG_QUIT (or SIGTERM).
void server_loop(int listen_fd);
// Closes the listening socket and removes the socket file.
void server_close();

// In a forked child that does not exec (or before it does): closes the
// listening socket, the signal pipe and every client connection, so that
// the child never keeps the daemon's socket alive or a client waiting.
void close_daemon_descriptors();

// True when a daemon of this process's user already answers on
// /tmp/quilsock (a request sent there gets its reply). A server of another
// user there is logged and does not count: the socket is taken over.
bool another_quild_answers();

// One pass: waits for input and serves it. Used by server_loop.
void server_pass(int listen_fd);
