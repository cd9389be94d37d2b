// The run command on a drive of your own: music made and tagged by sox, a
// drive made from it by quillib drive, and scripts/run-sample.sh --drive
// running the whole road on it (quild, ucd and the simulated head unit):
// play, Audio ID and the menu answered, the drive left as it was, nothing
// left running.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/drive.h"
#include "tests/support/run.h"
#include "tests/support/launcher.h"
#include "tests/support/temp_root.h"

namespace {

bool has_line(const std::string& text, const std::string& line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

// A display line of this position with this title, at whatever time.
bool shows(const std::string& text, const std::string& position, const std::string& title) {
  for (size_t at = 0; (at = text.find("\n= " + position + "  ", at)) != std::string::npos; ++at) {
    size_t end = text.find('\n', at + 1);
    if (text.compare(end - title.size() - 2, title.size() + 2, "\"" + title + "\"") == 0) return true;
  }
  return false;
}

TEST(RunOwnDrive, TheRunCommandPlaysADriveMadeByTheLibraryBuilder) {
  if (!test_launcher().empty()) GTEST_SKIP() << "the run command starts the programs of this machine's build";
  TempRoot work;
  const std::string music = work.dir() + "/music/Ada Stone/First Album";
  const std::string drive = work.dir() + "/stick";
  make_dirs(music);
  const char* titles[] = {"Morning Light", "Song Number Two", "Last One"};
  for (int i = 0; i < 3; ++i) {
    std::string cmd = "sox -n -r 44100 -c 2 --comment 'Title=" + std::string(titles[i]) +
                      "' --add-comment 'Artist=Ada Stone' --add-comment 'Album=First Album'"
                      " --add-comment 'Tracknumber=" + std::to_string(i + 1) + "' '" + music + "/0" +
                      std::to_string(i + 1) + ".mp3' synth 3 sine " + std::to_string(330 + 110 * i);
    ASSERT_EQ(command_output(cmd).first, 0) << cmd;
  }
  auto built = command_output(binary_dir() + "/tools/quillib/quillib drive --music '" + work.dir() + "/music' --out " +
                         drive);
  ASSERT_EQ(built.first, 0) << built.second;
  // The drive's settings have an Audio ID script and a feature menu.
  ASSERT_NE(read_file(drive + "/quilrig.ini").find("audioid."), std::string::npos);
  ASSERT_NE(read_file(drive + "/quilrig.ini").find("menu.0.numitems"), std::string::npos);
  const std::string listing = "cd " + drive + " && find . -type f | sort | xargs md5sum";
  const std::string before = command_output(listing).second;

  const std::string root = work.dir() + "/root";
  auto [status, out] = command_output("cd " + source_dir() + " && QUIL_BUILD_DIR=" + binary_dir() +
                                 " QUIL_SAMPLE_ROOT=" + root + " scripts/run-sample.sh --drive " + drive +
                                 " --no-build");
  EXPECT_EQ(status, 0) << out;
  EXPECT_TRUE(has_line(out, "= title: \"Morning Light\"")) << out;
  EXPECT_TRUE(shows(out, "Disc 1  Track 2", "Song Number Two")) << out;
  EXPECT_TRUE(has_line(out, "= Audio ID done")) << out;
  EXPECT_TRUE(has_line(out, "= menu with 3 items")) << out;
  EXPECT_EQ(out.find("\n! "), std::string::npos) << out;
  EXPECT_EQ(command_output(listing).second, before) << "the drive was changed";
  // quild went with the run: its socket answers no more.
  EXPECT_NE(command_output("QUIL_ROOT=" + root + " " + binary_dir() + "/tools/quilctl/quilctl status").first, 0);
}

}  // namespace
