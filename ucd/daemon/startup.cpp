/*
 * Runs ucd's start-up once, before the main loop. It sets up logging, applies the force-update
 * marker and then the arguments, so an argument replaces the marker's mode. It then checks the
 * packet handler table and the board's files, and opens the serial port. It starts the link layer
 * with waits taken from the environment, probes the controller and connects to quild. Last come
 * the alarm handler, the settings keys, the crash handler and the board status. A broken table or
 * an unopenable port ends the process with status 1.
 */
#include "ucd/daemon/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "common/device_root.h"
#include "common/log.h"
#include "common/signal_pipe.h"
#include "ucd/daemon/daemon_state.h"
#include "ucd/daemon/handover.h"
#include "ucd/daemon/main_loop.h"
#include "ucd/daemon/quild_connection.h"
#include "ucd/firmware/logic.h"
#include "ucd/firmware/startup_checks.h"
#include "ucd/firmware/update_mode.h"
#include "ucd/headunit/audio_id.h"
#include "ucd/headunit/dispatch.h"
#include "ucd/headunit/settings_keys.h"
#include "ucd/link/link_protocol.h"
#include "ucd/link/serial_port.h"

namespace {

constexpr const char* TAG = "main";

// Printed line by line by print_ucd_help; the three update words listed are the ones
// parse_arguments compares.
const char* const help_lines[] = {
    "Arguments:\n",
    "update - force update\n",
    "blank - blank uC\n",
    "update_noenc - force unencrypted update, depricated?\n",
    "\nEnvironment variables:\n",
    "uC_ISP_TIMEOUT - timeout in old-style ISP programming, in uSec\n",
    "uC_TOLVANE_TIMEOUT - timeout in ProtoQuil2 communications, in uSec\n",
    "uC_CONTROL_OFF - Don't connect to media daemon (e.g. - using Tarnlink)\n",
};

// A time in microseconds from the environment; a value that is missing or
// not above 0 keeps `fallback` (0 would make the link resend at full speed).
long env_usec(const char* name, long fallback) {
  const char* text = getenv(name);
  if (!text) return fallback;
  // Parsed in base 10 with strtol, so "250000x" gives 250000, while "abc" or "-5" give a value not
  // above 0 and keep the fallback.
  long v = strtol(text, nullptr, 10);
  return v > 0 ? v : fallback;
}

}  // namespace

void print_ucd_help() {
  for (const char* line : help_lines) fputs(line, stdout);
  fflush(stdout);
}

void parse_arguments(int argc, char** argv) {
  // Every argument is examined in turn and unknown words are skipped. A later update word
  // overwrites an earlier one, e.g. "blank update" leaves UPDATE_FORCE.
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "update") == 0) {
      set_update_mode(UPDATE_FORCE);
    } else if (strcmp(argv[i], "blank") == 0) {
      set_update_mode(UPDATE_BLANK);
    } else if (strcmp(argv[i], "update_noenc") == 0) {
      set_update_mode(UPDATE_NOENC);
    } else if (strcmp(argv[i], "help") == 0) {
      print_ucd_help();
      exit(0);
    }
  }
}

void ucd_startup(int argc, char** argv) {
  log_setup("ucd");
  LOG(0, TAG, "\n--- ucd (%s %s) --- $Revision: 1.125 $\n\n", __DATE__, __TIME__);
  LOG(0, TAG, "Debug level = %i\n", debug_level);
  struct stat st;
  // The marker comes before the arguments, so an explicit argument replaces the UPDATE_FORCE it
  // sets.
  if (dev_stat(FORCE_UPDATE, &st) == 0) {
    set_update_mode(UPDATE_FORCE);
    LOG(0, TAG, "Force update file found\n");
  }
  parse_arguments(argc, argv);
  // Checked before the board, the files or the serial port are touched.
  if (!dispatch_table_ok()) {
    fputs("ucd: the packet handler table is broken\n", stderr);
    exit(1);
  }
  startup_checks();
  ucd.serial_fd = open_serial_port();
  if (ucd.serial_fd < 0) exit(1);
  // The waits below are set on this link, so link_init must come first.
  link_init(fd_link_port(ucd.serial_fd), ucd_link_hooks());
  long isp_usec = env_usec("uC_ISP_TIMEOUT", LINK_DEFAULT_LEGACY_WAIT_USEC);
  link_set_legacy_wait(isp_usec);
  LOG(0, TAG, "Old ISP timeout value set to %li uSec\n", isp_usec);
  link_set_ack_wait(env_usec("uC_TOLVANE_TIMEOUT", LINK_DEFAULT_ACK_WAIT_USEC));
  LOG(0, TAG, "Tolvane timeout value set to %li uSec\n", link_ack_wait());
  // When the probe fails, the open serial descriptor is passed to hand_over_to_old_program.
  if (!link_probe_controller()) hand_over_to_old_program(ucd.serial_fd);
  quild_connect_at_startup();
  // AUTO_PONG is read like the time-outs: missing or not above 0 keeps the value
  // ucd.auto_pong_usec already has.
  ucd.auto_pong_usec = env_usec("AUTO_PONG", ucd.auto_pong_usec);
  install_alarm_handler();
  // The scripts and menus are read now, not at the radio's first request.
  settings_keys_load();
  install_crash_handler("ucd");
  // Last step: the board status carries the final update mode, after both the marker and the
  // arguments were applied.
  send_arm_status(update_mode());
}
