// The box booted: the ARM image of scripts/make-box-image.sh under
// qemu-system-arm, the sample drive on a FAT stick, the radio on the
// machine's real UART driver (its host side a pseudo-terminal that the
// simulated uC drives). Run by scripts/test-box.sh, which makes the image
// and the stick first; slow (an emulated machine), so not part of the test
// command.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/temp_root.h"
#include "tools/quilhu/head_unit.h"
#include "tools/quilhu/uc_link.h"
#include "ucd/packets/packet_fields.h"
#include "ucd/packets/packet_types.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string box_dir() {
  const char* d = getenv("QUIL_BOX_DIR");
  return d && *d ? d : std::string(QUIL_SOURCE_DIR) + "/build-box";
}

// The emulated box: qemu-system-arm with the image, the stick (or none), the
// UART on a pseudo-terminal and the console on a Unix socket.
class Box {
 public:
  // `kernel` adds to the kernel's command line (quil_debug=N: the daemons'
  // DEBUG_LEVEL).
  explicit Box(const std::string& stick, const std::string& kernel = "") : work_(box_dir() + "/test") {
    make_dirs(work_);
    std::string log = work_ + "/qemu.log";
    unlink(log.c_str());
    console_path_ = work_ + "/console.sock";
    unlink(console_path_.c_str());
    std::vector<std::string> args = {
        "qemu-system-arm", "-M", "virt", "-cpu", "cortex-a15", "-smp", "1", "-m", "256",
        "-display", "none", "-monitor", "none", "-kernel", box_dir() + "/image/vmlinuz", "-initrd",
        box_dir() + "/image/initrd.gz", "-append", "console=hvc0 quiet " + kernel, "-serial", "pty", "-device",
        "virtio-serial-device", "-chardev",
        "socket,id=con,path=" + console_path_ + ",server=on,wait=off,logfile=" + work_ + "/console.log",
        "-device", "virtconsole,chardev=con"};
    if (!stick.empty()) {
      args.insert(args.end(), {"-drive", "file=" + stick + ",format=raw,if=none,id=stick,snapshot=on",
                               "-device", "virtio-blk-device,drive=stick"});
    }
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      dup2(fd, 2);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      execvp("qemu-system-arm", argv.data());
      _exit(127);
    }
    // The UART's host side, as qemu names it.
    std::string uart;
    for (int i = 0; i < 300 && uart.empty(); ++i) {
      std::string out = read_file(log);
      size_t at = out.find("redirected to /dev/pts/");
      if (at != std::string::npos) uart = out.substr(at + 14, out.find(' ', at + 14) - at - 14);
      if (uart.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string error;
    ready_ = !uart.empty() && link.use_tty(uart, &error);
    if (!ready_) fprintf(stderr, "qemu did not start: %s %s\n", error.c_str(), read_file(log).c_str());
  }
  ~Box() {
    if (console_ >= 0) close(console_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  bool ready() const { return ready_; }
  double since_start() const { return seconds_since(started_); }

  // Runs a command in the box's shell and gives what it printed. The
  // simulated uC keeps answering the line meanwhile.
  std::string shell(const std::string& command, int ms = 30000) {
    if (console_ < 0 && !connect_console()) return "";
    // The markers are made by the shell, so the echo of the command line
    // (the console echoes what it is sent) never looks like them; each
    // command has its own, so what a command that timed out printed late is
    // never taken for the next one's.
    int n = ++commands_;
    std::string begin = "@@B" + std::to_string(n + 1) + "@@", end_mark = "@@E" + std::to_string(n + 1) + "@@";
    std::string line = "echo @@B$((" + std::to_string(n) + "+1))@@; " + command + "; echo @@E$((" +
                       std::to_string(n) + "+1))@@\n";
    if (write(console_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
    std::string out;
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      hu.pump(20);
      pollfd p = {console_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char buf[4096];
        ssize_t n = read(console_, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
      }
      size_t b = out.find(begin);
      size_t e = out.find(end_mark);
      if (b != std::string::npos && e != std::string::npos && e > b) {
        // The console turns each newline into CR LF.
        std::string text;
        for (char c : out.substr(b + begin.size(), e - b - begin.size()))
          if (c != '\r') text += c;
        return text.empty() || text[0] != '\n' ? text : text.substr(1);
      }
    }
    return "";
  }

  UcLink link;
  HeadUnit hu{link};

 private:
  bool connect_console() {
    for (int i = 0; i < 100; ++i) {
      int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      snprintf(addr.sun_path, sizeof addr.sun_path, "%s", console_path_.c_str());
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        console_ = fd;
        return true;
      }
      close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string work_;
  std::string console_path_;
  int console_ = -1;
  int commands_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
  Clock::time_point started_;
};

// A field of /proc/PID/stat inside the box (1-based), for each process of
// that name.
std::string stat_field_cmd(const char* name, int field) {
  return std::string("for p in $(pidof ") + name + "); do cut -d' ' -f" + std::to_string(field) +
         " /proc/$p/stat; done";
}

std::vector<uint8_t> pair(int track, int disc) { return place_payload(disc, track); }

TEST(Box, PlaysFromAStickThroughTheUart) {
  auto test_start = Clock::now();
  Box box(box_dir() + "/stick.img");
  ASSERT_TRUE(box.ready());
  ASSERT_TRUE(box.hu.expect(ARM_STATUS, 120000)) << "ucd's board status on the line";
  double boot = box.since_start();
  printf("boot to the first ARM_STATUS on the line: %.1f s\n", boot);
  RecordProperty("boot_seconds", std::to_string(boot));
  box.hu.hello(true);

  // ucd's serial settings, read back from the real driver.
  std::string stty = box.shell("stty -F /dev/ttyAMA0 -a");
  EXPECT_NE(stty.find("speed 115200 baud"), std::string::npos) << stty;
  std::string words = " " + stty + " ";
  for (char& c : words)
    if (c == '\n' || c == ';') c = ' ';
  for (const char* flag : {"-icanon", "-echo", "-isig", "-opost", "cs8", "-ixon", "-icrnl"})
    EXPECT_NE(words.find(std::string(" ") + flag + " "), std::string::npos) << flag << " in " << stty;
  // Real-time scheduling: round robin (policy 2) at the daemons' priorities.
  EXPECT_EQ("2\n", box.shell(stat_field_cmd("ucd", 41)));
  EXPECT_EQ("8\n", box.shell(stat_field_cmd("ucd", 40)));
  EXPECT_EQ("2\n", box.shell(stat_field_cmd("quild", 41)));
  EXPECT_EQ("5\n", box.shell(stat_field_cmd("quild", 40)));

  // A disc plays and steps to its next track by itself; titles come in
  // chunks.
  std::vector<uint8_t> play = pair(1, 2);
  play.insert(play.end(), {0, 0});
  ASSERT_TRUE(box.hu.send(PLAY, play));
  box.hu.playing(2, 1);
  ASSERT_TRUE(box.hu.ask_title());
  EXPECT_EQ("Low Tide Waltz", box.hu.last_text());
  EXPECT_TRUE(box.hu.expect(EOT, 30000)) << "the next track, told";
  EXPECT_EQ(2, box.hu.track());
  ASSERT_TRUE(box.hu.send(DIRECT_TRACK_TEXT, pair(2, 2)));
  ASSERT_TRUE(box.hu.expect_text(10000));
  EXPECT_EQ("The Ferryman's Daughter", box.hu.last_text());
  EXPECT_GE(box.hu.seen(TEXT), 4) << "a title longer than a chunk came in pieces";

  // A disc announced: its spoken name, then on.
  ASSERT_TRUE(box.hu.send(AUDIO_ID, pair(0, 3)));
  EXPECT_TRUE(box.hu.expect(AUDIO_ID_DONE, 60000));

  // The firmware image, byte-exact.
  ASSERT_TRUE(box.hu.send(FIRMWARE_REQUEST));
  for (int i = 0; i < 1200 && !box.hu.image_complete(); ++i) box.hu.pump(100);
  ASSERT_TRUE(box.hu.image_complete());
  std::string pac = read_file(box_dir() + "/sample-root/dos/firmware.pac");
  ASSERT_GT(pac.size(), 7u);
  std::vector<uint8_t> expected(pac.begin() + 7, pac.end());
  EXPECT_TRUE(box.hu.image() == expected) << "image of " << box.hu.image().size() << " bytes";

  // quild killed in the box: started again, and ucd connects to it again.
  std::string before = box.shell("pidof quild");
  box.shell("killall quild");
  std::string after;
  for (int i = 0; i < 60 && (after.empty() || after == before); ++i) {
    box.hu.pump(500);
    after = box.shell("pidof quild");
  }
  EXPECT_NE(after, before);
  EXPECT_NE(box.shell("cat /tmp/box.log").find("quild ended"), std::string::npos);
  bool reconnected = false;
  for (int i = 0; i < 30 && !reconnected; ++i) {
    box.hu.pump(500);
    reconnected = box.shell("cat /tmp/ucd.log").find("Connected to media daemon again") != std::string::npos;
  }
  EXPECT_TRUE(reconnected);
  play = pair(1, 3);
  play.insert(play.end(), {0, 0});
  ASSERT_TRUE(box.hu.send(PLAY, play));
  box.hu.playing(3, 1);
  EXPECT_TRUE(box.hu.ask_title()) << "served by the new quild";
  double total = seconds_since(test_start);
  printf("the test took %.1f s\n", total);
  RecordProperty("test_seconds", std::to_string(total));
}

// The names a PC writes on a FAT stick (letters beyond ASCII, long names,
// capitals) are found: every track plays to its end, and a disc's spoken
// name is found and played.
TEST(Box, NamesAsAPcWritesThemPlay) {
  Box box(box_dir() + "/names.img", "quil_debug=3");
  ASSERT_TRUE(box.ready());
  ASSERT_TRUE(box.hu.expect(ARM_STATUS, 120000));
  box.hu.hello(true);
  ASSERT_TRUE(box.hu.send(QUERY_TOTAL_DISCS));
  ASSERT_TRUE(box.hu.expect(TOTAL_DISCS, 10000));
  int discs = box.hu.total_discs();
  EXPECT_EQ(4, discs) << "one of the two albums that differ only in case was left out";
  int played = 0;
  for (int d = 1; d <= discs; ++d) {
    std::vector<uint8_t> play = pair(1, d);
    play.insert(play.end(), {0, 0});
    ASSERT_TRUE(box.hu.send(PLAY, play));
    box.hu.playing(d, 1);
    EXPECT_TRUE(box.hu.ask_title()) << "disc " << d;
    ++played;
    ASSERT_TRUE(box.hu.send(AUDIO_ID, pair(0, d)));
    EXPECT_TRUE(box.hu.expect(AUDIO_ID_DONE, 60000)) << "disc " << d;
  }
  ASSERT_TRUE(box.hu.send(STOP));
  box.hu.pump(3000);
  std::string log = box.shell("cat /tmp/quild.log");
  // quilplay ends with 1 on a file it cannot open.
  EXPECT_EQ(log.find("return code 1"), std::string::npos) << log;
  EXPECT_NE(log.find("player exited normally (return code 0)"), std::string::npos) << log;
  EXPECT_NE(log.find("Déjà vu.mp3"), std::string::npos) << log;
  EXPECT_NE(log.find("/dos/data/tts/"), std::string::npos) << "a spoken name played: " << log;
  EXPECT_EQ(played, discs);
}

// Without a stick both daemons run as they do without a drive: quild idles
// (it names the drive it looked for), ucd misses its images and blinks; the
// init starts neither again.
TEST(Box, BootsWithoutAStick) {
  Box box("");
  ASSERT_TRUE(box.ready());
  std::string log;
  for (int i = 0; i < 120 && log.find("quild and ucd started") == std::string::npos; ++i) {
    box.hu.pump(500);
    log = box.shell("cat /tmp/box.log", 5000);
  }
  EXPECT_NE(log.find("no stick"), std::string::npos) << log;
  box.hu.pump(3000);
  EXPECT_NE(box.shell("pidof quild"), "");
  EXPECT_NE(box.shell("pidof ucd"), "");
  std::string quild_log = box.shell("cat /tmp/quild.log");
  EXPECT_NE(quild_log.find("the drive /dos is not there"), std::string::npos) << quild_log;
  std::string ucd_log = box.shell("cat /tmp/ucd.log");
  EXPECT_NE(ucd_log.find("Can't find boot.pac !"), std::string::npos) << ucd_log;
  EXPECT_EQ(box.shell("cat /tmp/box.log").find("ended"), std::string::npos) << "nothing started again";
  EXPECT_EQ(0, box.hu.seen(ARM_STATUS));
}

}  // namespace
