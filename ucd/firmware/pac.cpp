/*
 * Sends a PAC image to the uC. answer_firmware_request loads the whole verified image into memory.
 * send_firmware sets the transfer line and streams that image. read_and_send_pac sends a
 * base-address packet, one packet per 8 image bytes and an end packet. Each packet goes through
 * send_block, which picks the legacy writer or the link layer. The first packet not taken ends the
 * transfer. The bytes sent come from the loaded copy, never from rereading the drive.
 */
#include "ucd/firmware/pac.h"

#include <cstring>
#include <unistd.h>

#include "common/device_root.h"
#include "common/log.h"
#include "common/verified_file.h"
#include "ucd/firmware/board.h"
#include "ucd/firmware/update_mode.h"
#include "ucd/link/link_protocol.h"
#include "ucd/packets/packet_types.h"

namespace {

// One FIRMWARE_DATA packet, through the link layer or, while the old ISP
// codes are on, through the legacy writer. true when the uC took it.
bool send_block(const uint8_t payload[FIRMWARE_PAYLOAD]) {
  // Either writer counts as success only when it returns exactly 1.
  if (link_old_isp()) return link_send_legacy(OLD_FIRMWARE_DATA, payload) == 1;
  return link_send_alone(FIRMWARE_DATA, payload) == 1;
}

}  // namespace

bool parse_pac(const VerifiedFile& file, uint8_t header[PAC_HEADER_SIZE]) {
  const char* tag = "parse_pac";
  LOG(3, tag, "opening %s\n", file.path().c_str());
  uint8_t h[PAC_HEADER_SIZE];
  // Read into a local buffer first, so that `header` is left untouched on a short read.
  if (!file.is_open() || pread(file.fd(), h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) return false;
  memcpy(header, h, sizeof h);
  LOG(2, tag, "PAC file summary\n");
  LOG(2, tag, "\t firmware name h: %02x\n", h[0]);
  LOG(2, tag, "\t firmware name l: %02x\n", h[1]);
  LOG(2, tag, "\t firmware ver   : %02x\n", h[2]);
  LOG(2, tag, "\t firmware base h: %02x\n", h[3]);
  LOG(2, tag, "\t firmware base l: %02x\n", h[4]);
  LOG(2, tag, "\t firmware size h: %02x\n", h[5]);
  LOG(2, tag, "\t firmware size l: %02x\n", h[6]);
  return true;
}

bool load_pac(VerifiedFile& file, std::vector<unsigned char>* image) {
  image->clear();
  if (!file.is_open()) return false;
  if (!file.read_all(image)) {
    LOG(-2, "parse_pac", "Corrupt %s\n", file.path().c_str());
    return false;
  }
  // The first test keeps pac_size from reading a buffer shorter than the header. The second
  // requires every image byte the header claims, e.g. a size of 0x0100 needs at least 7 + 256 =
  // 263 bytes.
  if (image->size() < static_cast<size_t>(PAC_HEADER_SIZE) ||
      image->size() < static_cast<size_t>(PAC_HEADER_SIZE + pac_size(image->data()))) {
    LOG(0, "parse_pac", "%s is shorter than its header says, not sent\n", file.path().c_str());
    image->clear();
    return false;
  }
  return true;
}

bool answer_firmware_request(int request, VerifiedFile& file) {
  // Taken before streaming, so the link layer's light changes do not mix with the per-block
  // toggles.
  board_release_activity();
  std::vector<unsigned char> image;
  uint8_t header[PAC_HEADER_SIZE] = {0, 0, 0, 0, 0, 0, 0};
  if (load_pac(file, &image)) memcpy(header, image.data(), PAC_HEADER_SIZE);
  const char* path = file.path().empty() ? "" : file.path().c_str();
  return send_firmware(request, path, header, image);
}

bool send_firmware(int request, const char* path, const uint8_t header[PAC_HEADER_SIZE],
                   const std::vector<unsigned char>& image) {
  const char* tag = "send_firmware";
  bool done = false;
  // Set for every request, even an unknown one, and cleared only after the final sync, so the line
  // spans the whole transfer.
  board_set_bit(REG_PORT_DATA, BIT_TRANSFER);
  switch (request) {
    case BOOT_FIRMWARE_REQUEST:
      LOG(1, tag, "sending BOOT\n");
      done = read_and_send_pac(path, header, image);
      break;
    case FIRMWARE_REQUEST: {
      LOG(1, tag, "sending FIRMWARE\n");
      done = read_and_send_pac(path, header, image);
      // The marker asks for one update: it goes once the uC has the image.
      struct stat st;
      if (done && dev_stat(FORCE_UPDATE, &st) == 0) {
        dev_unlink(FORCE_UPDATE);
        sync();
      }
      break;
    }
    case TEST_FIRMWARE_REQUEST:
      LOG(1, tag, "sending TEST\n");
      // TEST reports TEST_PAC as its path in the logs, but the bytes sent are still those of
      // `image`.
      done = read_and_send_pac(TEST_PAC, header, image);
      break;
    // An unknown request type sends nothing and returns false.
    default:
      break;
  }
  sync();
  board_clear_bit(REG_PORT_DATA, BIT_TRANSFER);
  return done;
}

bool read_and_send_pac(const char* path, const uint8_t header[PAC_HEADER_SIZE],
                       const std::vector<unsigned char>& image) {
  const char* tag = "read_and_send_pac";
  board_clear_bit(REG_PORT_DIRECTION, 0x01);
  // Kind byte, then the load address h[3], h[4], then zeros. It goes out before an empty image is
  // noticed, so even a failed load sends a base packet.
  uint8_t packet[FIRMWARE_PAYLOAD] = {PAC_KIND_BASE, header[3], header[4], 0, 0, 0, 0, 0, 0};
  if (!send_block(packet)) {
    LOG(0, tag, "Transfer of %s aborted: the uC did not take the base address\n", path);
    return false;
  }
  LOG(3, tag, "sent firmware base address info\n");
  if (image.empty()) {
    LOG(0, tag, "Couldn't open %s\n", path);
    return false;
  }
  const int size = pac_size(header);
  const unsigned char* bytes = image.data() + PAC_HEADER_SIZE;
  // E.g. size 20: blocks at offsets 0, 8 and 16. The last copies 4 bytes, and the packet's other 4
  // image bytes remain from the block at 8.
  for (int offset = 0; offset < size; offset += PAC_BLOCK) {
    // The last block of an image whose size is no multiple of 8 keeps the
    // previous block's bytes behind its own, as the uC expects.
    int n = size - offset < PAC_BLOCK ? size - offset : PAC_BLOCK;
    packet[0] = PAC_KIND_DATA;
    memcpy(packet + 1, bytes + offset, static_cast<size_t>(n));
    if (!send_block(packet)) {
      LOG(0, tag, "Transfer of %s aborted at %d/%d: the uC did not take the block\n", path,
          offset, size);
      return false;
    }
    // One toggle per acknowledged block makes the light flash while the image goes out.
    board_toggle_bit(REG_PORT_DATA, BIT_ACTIVITY);
    LOG(1, tag, "%d/%d written\n", offset, size);
  }
  // The end packet reuses the buffer, so its bytes after the kind are those of the last data
  // block.
  packet[0] = PAC_KIND_END;
  bool ok = send_block(packet);
  LOG(1, tag, "read_and_send_pac done\n");
  return ok;
}
