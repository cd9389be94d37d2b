/*
 * Configures ucd for the head unit from three uC packets. SESSION chooses the ISP codes or the DAC
 * rate, the browse view and the run-type flags in hu. UC_ID picks the head unit's settings section
 * from fw.* keys, loads its scripts and menus, reads the link options from that section and may
 * answer with our SETTINGS. SETTINGS from the uC overwrites auto_pong and force_atc. The uC's
 * acknowledgement of our SETTINGS removes the FORCE_SETTINGS file.
 */
#include "ucd/headunit/session.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/soundcard.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/device_root.h"
#include "common/log.h"
#include "proto/client.h"
#include "proto/message.h"
#include "ucd/firmware/logic.h"
#include "ucd/headunit/audio_id.h"
#include "ucd/headunit/browse_modes.h"
#include "ucd/headunit/headunit_state.h"
#include "ucd/headunit/settings_keys.h"
#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_types.h"

namespace {

constexpr const char* TAG = "processpack";
constexpr const char* SOUND_DEVICE = "/dev/dsp";

// True only when the key exists for the head unit and ini_value_is_set accepts its value.
bool flag_key(const char* key) {
  char value[INI_VALUE_SIZE];
  return hu_key(value, nullptr, "%s", key) && ini_value_is_set(value);
}

// A number key of SETTINGS; `missing` when absent ("true" reads as 0).
long number_key(const char* key, long missing) {
  char value[INI_VALUE_SIZE];
  if (!hu_key(value, nullptr, "%s", key)) return missing;
  return strtol(value, nullptr, 10);
}

}  // namespace

void handle_session(const uint8_t* p) {
  int mode = p[0], run_type = p[1];
  // p[2] of 0x01 together with p[3] of 0x00 selects the old ISP codes and swapped channels.
  // Otherwise, a low nibble of p[2] other than 1 sets the DAC to 44100 Hz. For example, p[2] 0x01
  // with p[3] 0x05 has low nibble 1, so neither branch runs, while p[2] 0x02 sets the rate.
  if (p[2] == 0x01 && p[3] == 0x00) {
    link_set_old_isp(true);
    LOG(1, TAG, "Enabling old ISP codes\n");
    quil_mode(MSG_TOGGLE_SWAP_CHANNELS, 0);
    LOG(1, TAG, "Swapping Audio channels\n");
  } else if ((p[2] & 0x0f) != 1) {
    LOG(1, TAG, "Initializing 1.2 DAC\n");
    set_sound_rate(44100);
  }
  hu.browse_mode = mode;
  // The playlists are quild's view already: only another view is asked for.
  if (const BrowseMode* view = mode != 0 ? browse_mode(mode) : nullptr) {
    LOG(0, TAG, "%s", view->log);
    quil_mode(view->message, 0);
  }
  audio_id_cancel();
  if (run_type & 0x01) {
    LOG(0, TAG, "Will auto-stop at eod / random track change\n");
    hu.auto_stop = true;
    quil_mode(MSG_STOP_AT_DISC_END, 0);
  }
  if (run_type & 0x02) {
    LOG(0, TAG, "SSA head unit\n");
    quil_mode(MSG_ANNOUNCE_ON, 0);
    hu.ssa_head_unit = true;
  }
  if (run_type & 0x04) {
    LOG(0, TAG, "Extra help enabled\n");
    hu.extra_help = true;
  }
  if (run_type & 0x08) {
    LOG(0, TAG, "Force magazine random\n");
    hu.force_mag_random = true;
  }
  // The settings key can force magazine random on when run-type bit 0x08 is clear, but it never
  // turns it off.
  if (flag_key("force_mag_random")) hu.force_mag_random = true;
  // Bit 0x10 marks a head unit with a display; without it, text is disabled in quild and in hu.
  if (!(run_type & 0x10)) {
    LOG(0, TAG, "Non-text head unit - will not load text\n");
    hu.text_disabled = true;
    quil_disable_text();
  }
}

void handle_uc_id(const uint8_t* p) {
  char keys[3][32];
  // The three keys run from most to least specific, and the first one found names the section. For
  // example, payload 12 34 05 ab cd tries fw.1234.5.abcd, then fw.1234.5, then fw.1234.
  snprintf(keys[0], sizeof keys[0], "fw.%02x%02x.%i.%02x%02x", p[0], p[1], p[2], p[3], p[4]);
  snprintf(keys[1], sizeof keys[1], "fw.%02x%02x.%i", p[0], p[1], p[2]);
  snprintf(keys[2], sizeof keys[2], "fw.%02x%02x", p[0], p[1]);
  for (const char* key : keys) {
    char value[INI_VALUE_SIZE] = "";
    // The lookup is made with no section, since the head unit's section is not known yet. When no
    // key matches, hu.section and has_section keep what they held.
    if (ini_get(SETTINGS_FILE, nullptr, key, value) == 0) {
      snprintf(hu.section, sizeof hu.section, "%s", value);
      hu.has_section = true;
      LOG(1, TAG, "Head unit section %s (%s)\n", hu.section, key);
      break;
    }
  }
  // The scripts and menus of the head unit's section, read now rather than
  // at its first announcement.
  settings_keys_load();
  // These keys are read after the section is chosen. They only turn options on (or suppression
  // off) and never reset them.
  if (flag_key("enable_zero_response")) hu.zero_response_suppression = false;
  if (flag_key("auto_pong")) hu.auto_pong = true;
  if (flag_key("force_atc")) hu.force_atc = true;
  if (flag_key("sync_after_announce")) hu.sync_after_announce = true;
  // A nonzero sixth byte asks for our SETTINGS at once.
  if (p[5] != 0) send_settings();
}

void handle_settings(const uint8_t* p) {
  // Each bit here both sets and clears its flag, so this packet overrides what the UC_ID keys
  // turned on.
  if (p[1] & 0x01) {
    LOG(1, TAG, "Enabling auto-pong\n");
    hu.auto_pong = true;
  } else {
    hu.auto_pong = false;
  }
  if (p[1] & 0x02) {
    LOG(2, TAG, "Enabling force ATC\n");
    hu.force_atc = true;
  } else {
    hu.force_atc = false;
  }
}

void send_settings() {
  uint8_t p[4] = {0, 0, 0, 0};
  // kenwood_digits defaults to 2, so the bit is set unless the key holds another number; a value
  // of "true" reads as 0 and clears it.
  if (number_key("kenwood_digits", 2) == 2) p[0] |= 0x01;
  if (number_key("pioneer_99_digits", 0) != 0) p[0] |= 0x02;
  if (number_key("ssa_use_disc_up_down", 0) != 0) p[0] |= 0x04;
  if (hu.auto_pong) p[1] |= 0x01;
  if (hu.force_atc) p[1] |= 0x02;
  link_enqueue(SETTINGS, p);
}

// Only a SETTINGS acknowledgement does anything, and every type returns 1. The file is removed
// when present, and sync() flushes the removal to disk.
int acknowledged_packet(int type) {
  if (type != SETTINGS) return 1;
  struct stat st;
  if (dev_stat(FORCE_SETTINGS, &st) == 0) {
    dev_unlink(FORCE_SETTINGS);
    sync();
  }
  return 1;
}

int set_sound_rate(int rate) {
  // O_NONBLOCK keeps the open from waiting on a busy device.
  int fd = dev_open(SOUND_DEVICE, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  int value = rate;
  int r = 0;
  // The driver may write the rate it actually chose back into value; that value is not checked.
  if (ioctl(fd, SNDCTL_DSP_SPEED, &value) != 0) {
    perror("ioctl SNDCTL_DSP_SPEED");
    r = -1;
  }
  close(fd);
  return r;
}
