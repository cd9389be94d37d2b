// What is checked is what runs: files opened once without following links,
// checked from their descriptor, and run or read through it.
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

TEST_F(VerifiedFileTest, AFileRenamedOverTheProgramAfterTheCheckNeverRuns) {
  VerifiedFile prog;
  ASSERT_TRUE(prog.open("/dos/prog"));
  write_program("/dos/evil", "evil", false);
  rename_over("/dos/evil", "/dos/prog");
  EXPECT_FALSE(prog.path_unchanged());
  EXPECT_TRUE(prog.still_valid()) << "the kept descriptor is the checked file";
  int st = prog.run_and_wait(argv);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(ran(), "good\n");
  // Verify now, exec later from a forked child.
  pid_t pid = fork();
  if (pid == 0) exec_fd_in_child(prog.fd(), argv);
  EXPECT_EQ(wait_for_child(pid), 0);
  EXPECT_EQ(ran(), "good\ngood\n");
}

TEST_F(VerifiedFileTest, AFileChangedInPlaceIsVerifiedAgain) {
  VerifiedFile prog;
  ASSERT_TRUE(prog.open("/dos/prog"));
  // Rewritten in place and signed again: still good, with the new content.
  int fd = open(root.path("/dos/prog").c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  std::string again = "#!/bin/sh\necho again >>" + root.path("/ran") + "\n";
  ASSERT_EQ(write(fd, again.data(), again.size()), static_cast<ssize_t>(again.size()));
  close(fd);
  sign("/dos/prog");
  std::vector<unsigned char> bytes;
  ASSERT_TRUE(prog.read_all(&bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), again);
  EXPECT_EQ(prog.run_and_wait(argv), 0);
  EXPECT_EQ(ran(), "again\n");
  // Changed in place without a new signature: refused, nothing runs.
  root.write("/dos/prog", "#!/bin/sh\necho evil >>" + root.path("/ran") + "\n");
  EXPECT_FALSE(prog.still_valid());
  errno = 0;
  EXPECT_EQ(prog.spawn(argv), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(prog.run_and_wait(argv), -1);
  EXPECT_EQ(ran(), "again\n");
  EXPECT_FALSE(prog.read_all(&bytes));
}

TEST_F(VerifiedFileTest, LinksFifosAndDevicesAreRefusedAtOnce) {
  ASSERT_EQ(check_file_signature("/dos/prog"), 1);
  // A link to the signed program, with its own companion.
  ASSERT_EQ(symlink(root.path("/dos/prog").c_str(), root.path("/dos/link").c_str()), 0);
  ASSERT_EQ(symlink(root.path("/dos/prog.sig").c_str(), root.path("/dos/link.sig").c_str()), 0);
  ASSERT_EQ(mkfifo(root.path("/dos/fifo").c_str(), 0644), 0);
  // A signed program whose companion is a FIFO.
  write_program("/dos/fifo2", "x");
  unlink(root.path("/dos/fifo2.sig").c_str());
  ASSERT_EQ(mkfifo(root.path("/dos/fifo2.sig").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/dev/zero", root.path("/dos/zero").c_str()), 0);
  for (const char* path : {"/dos/link", "/dos/fifo", "/dos/fifo2", "/dos/zero"}) {
    EXPECT_EQ(in_child_within(3000, [&] { return check_file_signature(path); }), 0) << path;
    EXPECT_EQ(in_child_within(3000, [&] { return VerifiedFile().open(path) ? 1 : 0; }), 0) << path;
  }
  errno = 0;
  EXPECT_EQ(safe_open("/dos/link"), -1);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(in_child_within(3000, [] { return safe_open("/dos/fifo") < 0 && errno == EINVAL ? 0 : 1; }), 0);
  // A size cap refuses a larger file.
  EXPECT_EQ(safe_open("/dos/prog", nullptr, 4), -1);
  EXPECT_EQ(errno, EFBIG);
}

TEST_F(VerifiedFileTest, HandingTheProcessOverRunsTheCheckedProgram) {
  VerifiedFile prog;
  ASSERT_TRUE(prog.open("/dos/prog"));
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
