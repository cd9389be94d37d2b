/*
 * Starts quilctl by returning whatever quilctl_main gives for the arguments.
 */
#include "tools/quilctl/commands.h"

int main(int argc, char** argv) { return quilctl_main(argc, argv); }
