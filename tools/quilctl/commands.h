// quilctl: the commands, their arguments and the program's exit status
// (0 done, 1 quild unreachable or refusing, 2 usage error).
#pragma once

int quilctl_main(int argc, char** argv);
