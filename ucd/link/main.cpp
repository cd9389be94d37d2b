// ucd, the link daemon.
#include "ucd/link/main_loop.h"
#include "ucd/link/startup.h"

int main(int argc, char** argv) {
  ucd_startup(argc, argv);
  main_loop();
}
