// PAC firmware images: the input is the file /dos/firmware.pac, signed
// with the development key, requested by the uC and streamed over a line
// whose uC acknowledges every byte (after the separator, optionally, a
// second file that is put in its place unsigned).
//
// Properties: an image whose file holds at least as many bytes as its
// header says arrives whole: a base-address packet with the header's base,
// one data packet per 8 bytes carrying exactly the image, and an end packet;
// a shorter file, or a file that no longer verifies, sends nothing but a
// base-address packet of zeros. The header reader never reads past the file.
#include <cstring>

#include "common/verified_file.h"
#include "fuzz/fuzz_library.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_ucd.h"
#include "ucd/firmware/pac.h"
#include "ucd/packets/packet_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzFiles in = fuzz_split(data, size, 2);
  fuzz_ucd_restart(false);
  in.place(0, FIRMWARE_PAC);
  fuzz_sign(FIRMWARE_PAC);
  VerifiedFile image;
  image.open(FIRMWARE_PAC, SIGNED_IMAGE, PAC_MAX_FILE);
  uint8_t header[PAC_HEADER_SIZE];
  memset(header, 0x5a, sizeof header);
  bool parsed = parse_pac(image, header);
  const std::string file = in.has(0) ? in.parts[0] : std::string();
  FUZZ_CHECK(parsed == (file.size() >= PAC_HEADER_SIZE && file.size() <= PAC_MAX_FILE));
  FUZZ_CHECK(!parsed || memcmp(header, file.data(), PAC_HEADER_SIZE) == 0);
  if (in.has(1)) in.place(1, FIRMWARE_PAC);  // swapped in after the check
  answer_firmware_request(FIRMWARE_REQUEST, image);

  const std::vector<std::vector<uint8_t>> got = uc.payloads(FIRMWARE_DATA);
  FUZZ_CHECK(!got.empty() && got[0].size() == 9 && got[0][0] == 2);
  bool whole = image.is_open() && file.size() >= PAC_HEADER_SIZE &&
               file.size() >= PAC_HEADER_SIZE + static_cast<size_t>(pac_size(
                   reinterpret_cast<const uint8_t*>(file.data())));
  if (!whole) {
    FUZZ_CHECK(got.size() == 1);
    return 0;
  }
  const uint8_t* h = reinterpret_cast<const uint8_t*>(file.data());
  int image_size = pac_size(h);
  FUZZ_CHECK(got[0][1] == h[3] && got[0][2] == h[4]);
  size_t blocks = static_cast<size_t>((image_size + 7) / 8);
  FUZZ_CHECK(got.size() == blocks + 2);
  for (size_t b = 0; b < blocks; ++b) {
    FUZZ_CHECK(got[1 + b][0] == 0);
    size_t n = std::min<size_t>(8, static_cast<size_t>(image_size) - b * 8);
    FUZZ_CHECK(memcmp(got[1 + b].data() + 1, file.data() + PAC_HEADER_SIZE + b * 8, n) == 0);
  }
  FUZZ_CHECK(got.back()[0] == 1);
  return 0;
}
