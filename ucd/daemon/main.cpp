// ucd, the link daemon.
#include "ucd/daemon/main_loop.h"
#include "ucd/daemon/startup.h"

int main(int argc, char** argv) {
  ucd_startup(argc, argv);
  main_loop();
}
