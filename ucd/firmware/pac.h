// PAC firmware images for the uC: a 7-byte header (name, version, load base
// address, image size) and the image bytes, streamed to the uC as
// FIRMWARE_DATA packets of 8 image bytes each.
#pragma once

#include "common/drive_limits.h"

#include <cstdint>
#include <vector>

class VerifiedFile;

constexpr int PAC_HEADER_SIZE = 7;
constexpr int PAC_BLOCK = 8;
constexpr int FIRMWARE_PAYLOAD = 9;
// The largest PAC file the header can describe (the uC takes no more): the
// header and 64 KiB of image. Larger files are refused when opened.
constexpr int64_t PAC_MAX_FILE = CAP_PAC;
static_assert(PAC_MAX_FILE == PAC_HEADER_SIZE + 0xffff, "a header and a 16-bit size");

// FIRMWARE_DATA kinds (payload byte 0).
constexpr uint8_t PAC_KIND_DATA = 0;
constexpr uint8_t PAC_KIND_END = 1;
constexpr uint8_t PAC_KIND_BASE = 2;

constexpr const char* FIRMWARE_PAC = "/dos/firmware.pac";
constexpr const char* BOOT_PAC = "/dos/boot.pac";
constexpr const char* BOOT5_PAC = "/dos/boot5.pac";
constexpr const char* TEST_PAC = "/dos/test.pac";

inline int pac_base(const uint8_t* h) { return h[3] << 8 | h[4]; }
inline int pac_size(const uint8_t* h) { return h[5] << 8 | h[6]; }

// Reads the header of a verified PAC image into `header` (left as it was
// when nothing is open or the image is too short); logs a summary at level
// 2. true when read. The header comes from the sealed copy that was
// checked, the bytes that are streamed, never from the drive again.
bool parse_pac(const VerifiedFile& file, uint8_t header[PAC_HEADER_SIZE]);

// A verified image, whole: its bytes when the file still verifies and holds
// at least as many image bytes as its header says. false otherwise (logged).
bool load_pac(VerifiedFile& file, std::vector<unsigned char>* image);

// Answers a firmware request: takes the activity light from the link layer,
// and streams the verified image (`file` open and verified by the caller, or
// closed when it could not be) as `request` (the packet type that asked:
// FIRMWARE_REQUEST, BOOT_FIRMWARE_REQUEST, TEST_FIRMWARE_REQUEST). The header sent
// is all zeros when the image cannot be had. Returns true when the whole
// image went out and was acknowledged.
bool answer_firmware_request(int request, VerifiedFile& file);

// Streams `image` (header and bytes; empty when it cannot be had) with the
// transfer line set, then flushes the file systems. true when complete.
bool send_firmware(int request, const char* path, const uint8_t header[PAC_HEADER_SIZE],
                   const std::vector<unsigned char>& image);

// The base-address packet, the data packets and the end packet. Stops at the
// first block the uC does not take (after the link's retries), so the uC
// never gets an image with a hole in it; the end packet then never goes out.
bool read_and_send_pac(const char* path, const uint8_t header[PAC_HEADER_SIZE],
                       const std::vector<unsigned char>& image);
