// The WAV output: a 16-bit PCM file whose header is brought up to date
// after every write, so the file is complete however the player ends
// (SIGTERM, SIGKILL).
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "tools/quilplay/sink.h"

namespace {

constexpr size_t HEADER = 44;
// The RIFF sizes are 32-bit: a longer recording keeps the largest size.
constexpr uint64_t MAX_DATA = 0xFFFFFFFFull - (HEADER - 8);

// Writes little-endian, as WAV wants, whatever the host byte order; put32 puts the low half first.
void put16(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
  put16(p, v & 0xFFFF);
  put16(p + 2, v >> 16);
}

class WavSink : public Sink {
 public:
  WavSink(int fd, std::string path, int rate, int channels)
      : fd_(fd), path_(std::move(path)), rate_(rate), channels_(channels) {}
  ~WavSink() override { close(fd_); }

  bool start(std::string* error) {
    // The first header declares no data, so a file stopped before any write is still a valid empty
    // WAV.
    header(0);
    if (!write_all(fd_, head_, HEADER)) {
      *error = path_ + ": " + strerror(errno);
      return false;
    }
    return true;
  }

  bool write(const int16_t* data, int64_t frames, std::string* error) override {
    size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
    const void* bytes = data;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // WAV samples are little-endian, so a big-endian host swaps every sample into a copy before
    // writing.
    std::vector<int16_t> swapped(n);
    for (size_t i = 0; i < n; ++i)
      swapped[i] = static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(data[i])));
    bytes = swapped.data();
#endif
    if (!write_all(fd_, bytes, n * 2)) {
      *error = path_ + ": " + strerror(errno);
      return false;
    }
    // The sound is appended first and the header rewritten afterwards, so the header never counts
    // bytes the file does not hold.
    data_bytes_ += n * 2;
    header(data_bytes_);
    // pwrite at offset 0 leaves the file position at the end, so the next write appends after the
    // data just written.
    if (pwrite(fd_, head_, HEADER, 0) != static_cast<ssize_t>(HEADER)) {
      *error = path_ + ": " + strerror(errno);
      return false;
    }
    return true;
  }
  std::string name() const override { return path_; }

 private:
  void header(uint64_t data_bytes) {
    uint32_t data = static_cast<uint32_t>(data_bytes > MAX_DATA ? MAX_DATA : data_bytes);
    // One frame is channels times two bytes, and the byte rate is rate times that: stereo at 44100
    // Hz gives 4 and 176400.
    uint32_t block = static_cast<uint32_t>(channels_) * 2;
    memcpy(head_, "RIFF", 4);
    // The RIFF chunk size counts everything after its first 8 bytes: for 16384 data bytes it is
    // 16384 + 36.
    put32(head_ + 4, data + static_cast<uint32_t>(HEADER - 8));
    memcpy(head_ + 8, "WAVEfmt ", 8);
    put32(head_ + 16, 16);
    put16(head_ + 20, 1);  // PCM
    put16(head_ + 22, static_cast<uint32_t>(channels_));
    put32(head_ + 24, static_cast<uint32_t>(rate_));
    put32(head_ + 28, static_cast<uint32_t>(rate_) * block);
    put16(head_ + 32, block);
    put16(head_ + 34, 16);
    memcpy(head_ + 36, "data", 4);
    put32(head_ + 40, data);
  }

  int fd_;
  std::string path_;
  int rate_;
  int channels_;
  uint64_t data_bytes_ = 0;
  unsigned char head_[HEADER];
};

}  // namespace

std::unique_ptr<Sink> open_wav_sink(const std::string& path, int rate, int channels,
                                    std::string* error) {
  // O_TRUNC starts each play with an empty file, so an older recording never shows through past
  // the new data.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = path + ": " + strerror(errno);
    return nullptr;
  }
  auto s = std::make_unique<WavSink>(fd, path, rate, channels);
  // On a failed header write the unique_ptr's destructor closes the descriptor; the file stays
  // behind, truncated.
  if (!s->start(error)) return nullptr;
  return s;
}
