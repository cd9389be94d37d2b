// quild, the media daemon.
#include "quild/daemon/server.h"
#include "quild/daemon/startup.h"

int main() {
  int listen_fd = quild_startup();
  server_loop(listen_fd);
  quild_shutdown();
  return 0;
}
