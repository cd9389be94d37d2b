// What is checked is what runs: files opened once without following links,
// copied into a sealed copy, checked there, and run or read from it.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "common/error_log.h"
#include "common/log.h"
#include "common/safe_file.h"
#include "common/sealed_copy.h"
#include "common/signature.h"
#include "common/verified_file.h"
#include "tests/support/quild_process.h"
#include "tests/support/temp_root.h"
#include "tools/quilsign/signer.h"

namespace {

const std::string DEV_KEY = std::string(QUIL_SOURCE_DIR) + "/keys/dev-signing-key.pem";

// Runs `fn` in a child and gives its exit code, or -1 when it did not end
// within `ms` (it is killed): a check that blocks shows as -1.
int in_child_within(int ms, const std::function<int()>& fn) {
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int st = 0;
  bool done = eventually([&] { return waitpid(pid, &st, WNOHANG) == pid; }, ms);
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    return -1;
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

class VerifiedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    key = signer_load_key(DEV_KEY, &error);
    ASSERT_NE(key, nullptr) << error;
    // A program that says which one it is in a file of the root.
    write_program("/dos/prog", "good");
  }
  void TearDown() override { signer_free_key(key); }

  void write_program(const char* device_path, const std::string& word, bool signed_ = true) {
    root.write(device_path, "#!/bin/sh\necho " + word + " >>" + root.path("/ran") + "\n");
    chmod(root.path(device_path).c_str(), 0755);
    if (signed_) sign(device_path);
  }
  void sign(const char* device_path) {
    std::vector<unsigned char> sig;
    std::string error;
    ASSERT_TRUE(signer_sign_file(key, device_path, DIGEST_MD5, &sig, &error)) << error;
    ASSERT_TRUE(signer_write_companion(device_path, KeyRef(), DIGEST_MD5, sig, &error)) << error;
  }
  // Puts a file at `to` by renaming, as a swap on the drive would.
  void rename_over(const char* from, const char* to) {
    ASSERT_EQ(rename(root.path(from).c_str(), root.path(to).c_str()), 0);
  }
  std::string ran() { return root.exists("/ran") ? root.read("/ran") : ""; }

  TempRoot root;
  SignerKey* key = nullptr;
  char* argv[2] = {const_cast<char*>("/dos/prog"), nullptr};
};

// Both ways of holding a sealed copy: an in-memory file with seals, and the
// private copy of a kernel without memfd.
class SealedCopyTest : public VerifiedFileTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) setenv("QUIL_TEST_NO_MEMFD", "1", 1);
    VerifiedFileTest::SetUp();
  }
  void TearDown() override {
    unsetenv("QUIL_TEST_NO_MEMFD");
    VerifiedFileTest::TearDown();
  }
};

TEST_P(SealedCopyTest, NothingDoneToTheDriveAfterTheCheckRuns) {
  VerifiedFile prog;
  ASSERT_TRUE(prog.open("/dos/prog", SIGNED_PROGRAM, CAP_PROGRAM));
  EXPECT_TRUE(copy_is_sealed(prog.fd()));
  // Rewritten in place (same file, new bytes), as a descriptor would follow.
  int fd = open(root.path("/dos/prog").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  std::string evil = "#!/bin/sh\necho evil >>" + root.path("/ran") + "\n";
  ASSERT_EQ(write(fd, evil.data(), evil.size()), static_cast<ssize_t>(evil.size()));
  close(fd);
  EXPECT_FALSE(prog.path_unchanged());
  EXPECT_EQ(prog.run_and_wait(argv), 0);
  // Renamed over, then run later from a forked child.
  write_program("/dos/evil", "evil", false);
  rename_over("/dos/evil", "/dos/prog");
  pid_t pid = fork();
  if (pid == 0) exec_fd_in_child(prog.fd(), argv);
  EXPECT_EQ(wait_for_child(pid), 0);
  EXPECT_EQ(ran(), "good\ngood\n");
  // A sealed memfd cannot be written, even by its owner (a private copy has
  // no name left, so only its own user could reach it through /proc).
  std::string self = "/proc/self/fd/" + std::to_string(prog.fd());
  int w = GetParam() ? -1 : open(self.c_str(), O_WRONLY);
  if (w >= 0) {
    EXPECT_EQ(write(w, "x", 1), -1);
    close(w);
  }
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(prog.read_all(&bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("evil"), std::string::npos);
}

TEST_P(SealedCopyTest, ACopyThatFailsItsCheckIsNotKept) {
  write_program("/dos/evil", "evil", false);
  VerifiedFile prog;
  EXPECT_FALSE(prog.open("/dos/evil", SIGNED_PROGRAM, CAP_PROGRAM));
  EXPECT_FALSE(prog.is_open());
  EXPECT_EQ(prog.spawn(argv), -1);
  EXPECT_FALSE(prog.open("/dos/prog", SIGNED_PROGRAM, 8)) << "above the cap";
  EXPECT_EQ(ran(), "");
}

TEST_P(SealedCopyTest, AToolReadsTheCheckedImageThroughItsHandOverPath) {
  root.write("/dos/image.bif", "checked image");
  sign("/dos/image.bif");
  VerifiedFile image;
  ASSERT_TRUE(image.open("/dos/image.bif", SIGNED_IMAGE, CAP_LOGIC_IMAGE));
  root.write("/dos/other", "renamed over");
  rename_over("/dos/other", "/dos/image.bif");
  std::string out = root.path("/copied");
  std::string cmd = "cat " + image.handover_path() + " > " + out;
  int copy = image.fd();
  char* sh[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), &cmd[0], nullptr};
  int st = run_program_and_wait("/bin/sh", sh, [copy] { fcntl(copy, F_SETFD, 0); });
  EXPECT_EQ(st, 0);
  EXPECT_EQ(root.read("/copied"), "checked image");
}

INSTANTIATE_TEST_SUITE_P(Memfd, SealedCopyTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(PrivateCopy, SealedCopyTest, ::testing::Values(true));

TEST_F(VerifiedFileTest, LinksFifosDevicesAndClimbsAreRefusedAtOnce) {
  ASSERT_EQ(check_file_signature("/dos/prog", SIGNED_PROGRAM), 1);
  // A link to the signed program, with its own companion.
  ASSERT_EQ(symlink(root.path("/dos/prog").c_str(), root.path("/dos/link").c_str()), 0);
  ASSERT_EQ(symlink(root.path("/dos/prog.sig").c_str(), root.path("/dos/link.sig").c_str()), 0);
  ASSERT_EQ(mkfifo(root.path("/dos/fifo").c_str(), 0644), 0);
  // A signed program whose companion is a FIFO.
  write_program("/dos/fifo2", "x");
  unlink(root.path("/dos/fifo2.sig").c_str());
  ASSERT_EQ(mkfifo(root.path("/dos/fifo2.sig").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", root.path("/dos/zero").c_str()), 0);
  // A folder of the drive that is a link to a folder elsewhere holding a
  // signed program, and a path that climbs back to the program.
  root.write("/outside/prog", root.read("/dos/prog"));
  root.write("/outside/prog.sig", root.read("/dos/prog.sig"));
  ASSERT_EQ(symlink(root.path("/outside").c_str(), root.path("/dos/dir").c_str()), 0);
  root.write("/dos/sub/x", "");
  for (const char* path : {"/dos/link", "/dos/fifo", "/dos/fifo2", "/dos/zero", "/dos/dir/prog",
                           "/dos/sub/../prog"}) {
    EXPECT_EQ(in_child_within(3000, [&] { return check_file_signature(path, SIGNED_PROGRAM); }), 0) << path;
    EXPECT_EQ(in_child_within(3000, [&] { return VerifiedFile().open(path, SIGNED_PROGRAM, CAP_PROGRAM) ? 1 : 0; }),
              0)
        << path;
  }
  errno = 0;
  EXPECT_EQ(safe_open("/dos/link"), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(in_child_within(3000, [] { return safe_open("/dos/fifo") < 0 && errno == EINVAL ? 0 : 1; }), 0);
  // A size cap refuses a larger file.
  EXPECT_EQ(safe_open("/dos/prog", nullptr, 4), -1);
  EXPECT_EQ(errno, EFBIG);
  EXPECT_FALSE(path_on_drive("/dos/sub/../prog"));
  EXPECT_FALSE(path_on_drive("/etc/passwd"));
  EXPECT_FALSE(path_on_drive("/dosx/a"));
  EXPECT_TRUE(path_on_drive("/dos/music/a..b.mp3"));
}

// Files are written whole under a temporary name and renamed: a link left at
// either name is replaced, never written through.
TEST(ReplaceFile, NeverWritesThroughALink) {
  TempRoot root;
  root.write("/outside", "keep");
  root.write("/dos/data/x", "");
  ASSERT_EQ(symlink(root.path("/outside").c_str(), root.path("/dos/data/a.bmk.tmp").c_str()), 0);
  ASSERT_EQ(symlink(root.path("/outside").c_str(), root.path("/dos/data/a.bmk").c_str()), 0);
  const unsigned char rec[4] = {1, 2, 3, 4};
  ASSERT_EQ(replace_file("/dos/data/a.bmk", rec, sizeof rec), 0);
  EXPECT_EQ(root.read("/outside"), "keep");
  struct stat st;
  ASSERT_EQ(lstat(root.path("/dos/data/a.bmk").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(root.read("/dos/data/a.bmk"), std::string("\1\2\3\4", 4));
  EXPECT_FALSE(root.exists("/dos/data/a.bmk.tmp"));
  // A folder that is a link: nothing is written at all.
  ASSERT_EQ(symlink(root.path("/").c_str(), root.path("/dos/up").c_str()), 0);
  EXPECT_EQ(replace_file("/dos/up/outside", rec, sizeof rec), -1);
  EXPECT_EQ(root.read("/outside"), "keep");
}

TEST_F(VerifiedFileTest, HandingTheProcessOverRunsTheCheckedProgram) {
  VerifiedFile prog;
  ASSERT_TRUE(prog.open("/dos/prog", SIGNED_PROGRAM, CAP_PROGRAM));
  write_program("/dos/evil", "evil", false);
  rename_over("/dos/evil", "/dos/prog");
  EXPECT_EQ(in_child_within(5000, [&] { return prog.exec_in_place(argv) == -1 ? 99 : 98; }), 0);
  EXPECT_EQ(ran(), "good\n");
}

TEST_F(VerifiedFileTest, RunAndWaitGivesTheRawStatusAndSystemProgramsRun) {
  char* false_argv[] = {const_cast<char*>("/bin/false"), nullptr};
  int st = run_program_and_wait("/bin/false", false_argv);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 1);
  char* missing_argv[] = {const_cast<char*>("/no/such/program"), nullptr};
  st = run_program_and_wait("/no/such/program", missing_argv);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 127);
  bool setup_ran = false;
  st = run_program_and_wait("/bin/false", false_argv, [&] { setup_ran = true; _exit(5); });
  EXPECT_EQ(WEXITSTATUS(st), 5) << "the setup runs in the child";
  EXPECT_FALSE(setup_ran);
}

// Error logs and the debug log never follow a link on the drive.
TEST(LogFiles, ALinkInTheLogsPlaceIsNotFollowed) {
  TempRoot root;
  root.write("/elsewhere", std::string(20000, 'k'));
  root.write("/dos/x", "");
  ASSERT_EQ(symlink(root.path("/elsewhere").c_str(), root.path("/dos/quildlog.log").c_str()), 0);
  EXPECT_EQ(error_log(ERROR_LOG_QUILD, "main", "ERR0001"), 1);
  EXPECT_EQ(root.read("/elsewhere"), std::string(20000, 'k'));
  ASSERT_EQ(mkfifo(root.path("/dos/ucdlog.log").c_str(), 0644), 0);
  EXPECT_EQ(in_child_within(3000, [] { return error_log(ERROR_LOG_UCD, "init", "SCC0102"); }), 1);

  ASSERT_EQ(symlink(root.path("/elsewhere").c_str(), root.path("/dos/logfile.txt").c_str()), 0);
  EXPECT_EQ(in_child_within(3000, [] {
              setenv("DEBUG_LOG", "1", 1);
              setenv("DEBUG_LEVEL", "0", 1);
              log_setup("quild");
              LOG(0, "main", "to the log\n");
              return 0;
            }),
            0);
  EXPECT_EQ(root.read("/elsewhere"), std::string(20000, 'k'));
}

}  // namespace
