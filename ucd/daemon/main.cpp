// ucd, the link daemon.
#include <cstdio>
#include <cstring>

#include "ucd/daemon/main_loop.h"
#include "ucd/daemon/startup.h"

int main(int argc, char** argv) {
  // Answered before start-up, which takes the board, the line and the drive.
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs("usage: ucd [update|blank|update_noenc|help|--help|--version]\n", stdout);
    print_ucd_help();
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("ucd %s\n", QUIL_VERSION);
    return 0;
  }
  ucd_startup(argc, argv);
  main_loop();
}
