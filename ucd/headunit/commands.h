// The handlers of the packets the uC sends, by theme. Each logs its packet's
// line first and queues its reply itself. `p` is the payload (as long as the
// packet type implies).
#pragma once

#include <cstdint>

// Playback (commands_playback.cpp).
void cmd_query_total_tracks(const uint8_t* p);
void cmd_query_total_discs(const uint8_t* p);
void cmd_req_track_length(const uint8_t* p);
void cmd_play(const uint8_t* p);
void cmd_stop(const uint8_t* p);
void cmd_repeat_track(const uint8_t* p);
void cmd_repeat_disc(const uint8_t* p);
void cmd_repeat_off(const uint8_t* p);
void cmd_random_on(const uint8_t* p);
void cmd_mag_random_on(const uint8_t* p);
void cmd_random_press(const uint8_t* p);
void cmd_mag_random_press(const uint8_t* p);
void cmd_random_forward(const uint8_t* p);
void cmd_random_reverse(const uint8_t* p);
void cmd_random_off(const uint8_t* p);
void cmd_begin_seek(const uint8_t* p);
void cmd_end_seek(const uint8_t* p);
void cmd_audio_id(const uint8_t* p);
void cmd_direct_track_text(const uint8_t* p);
void cmd_direct_disc_text(const uint8_t* p);
void cmd_play_loopfile(const uint8_t* p);
void cmd_sync_request(const uint8_t* p);
void cmd_play_mode(const uint8_t* p);

// Session and settings (commands_session.cpp).
void cmd_session(const uint8_t* p);
void cmd_req_settings(const uint8_t* p);
void cmd_settings(const uint8_t* p);
void cmd_uc_id(const uint8_t* p);

// Feature menus (commands_menu.cpp).
void cmd_enter_feature(const uint8_t* p);
void cmd_menu_select(const uint8_t* p);
void cmd_menu_descend(const uint8_t* p);
void cmd_menu_ascend(const uint8_t* p);

// The board: power, firmware, logic device, reports (commands_board.cpp).
void cmd_standby(const uint8_t* p);
void cmd_shutdown(const uint8_t* p);
void cmd_hdd_wakeup(const uint8_t* p);
void cmd_ping(const uint8_t* p);
void cmd_reboot_uc(const uint8_t* p);
void cmd_firmware_request(const uint8_t* p);
void cmd_old_firmware_request(const uint8_t* p);
void cmd_boot_firmware_request(const uint8_t* p);
void cmd_test_firmware_request(const uint8_t* p);
void cmd_prog_pld(const uint8_t* p);
void cmd_old_prog_pld(const uint8_t* p);
void cmd_utility_info(const uint8_t* p);
void cmd_utility_halted(const uint8_t* p);
void cmd_cur_temp(const uint8_t* p);
void cmd_arm_boot_ok(const uint8_t* p);
void cmd_uc_boot_ok(const uint8_t* p);
void cmd_erase_ok(const uint8_t* p);
void cmd_uc_programmed_ok(const uint8_t* p);
void cmd_uc_rebooting(const uint8_t* p);
void cmd_status_result(const uint8_t* p);
void cmd_uc_debug(const uint8_t* p);
void cmd_error(const uint8_t* p);

// Shared steps of the handlers.
// MSG_STATUS into the current position.
void refresh_position();
// Cancels Audio ID when steps are pending.
void cancel_audio_id();
// The pending wait and the AUDIO_ID_DONE pending flag cleared.
void clear_waits();
// Queues a packet without payload.
void reply(int type);
