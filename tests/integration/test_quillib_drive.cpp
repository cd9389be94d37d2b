// Drives made by quillib, read back through the real quild: two profiles
// on one drive, a title longer than the daemon's line, and the drive
// command on a folder of music.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/wait.h>

#include "tests/support/drive.h"
#include "tests/support/launcher.h"
#include "tests/support/music.h"
#include "tests/support/quild_process.h"
#include "tests/support/run.h"

namespace {

// Built from the build tree and wrapped by launch_command, like the other tools the tests run.
std::string quillib() { return launch_command(binary_dir() + "/tools/quillib/quillib"); }

// Returns the answer's text field. track defaults to 0 for disc-level questions such as a disc's
// name.
std::string text_of(Conn& c, int32_t id, int disc, int track = 0) {
  return c.request(make_msg(id, disc, track)).text;
}

// The line of a track list: path, title, artist, album, genre, length,
// number, playlists.
std::string tsv(const std::string& path, const std::string& title, const std::string& artist,
                const std::string& playlists) {
  return path + "\t" + title + "\t" + artist + "\tAlbum of " + artist + "\tPop\t60\t1\t" + playlists + "\n";
}

void set_active_profile(const Drive& d, const std::string& profile) {
  std::string ini = d.read("/dos/data/Profiles/Profiles.ini");
  // This assumes the file's first line is the profile line and that a newline follows it. Without
  // one, end is npos and substr throws std::out_of_range.
  size_t end = ini.find('\n');
  d.write("/dos/data/Profiles/Profiles.ini", "active_profile=" + profile + ini.substr(end));
}

TEST(QuillibDrives, TwoProfilesReadBackThroughQuild) {
  Drive drive;
  drive.write("/adults.tsv", tsv("/dos/music/a1.mp3", "Night Drive", "Vela", "Road,Late") +
                                 tsv("/dos/music/a2.mp3", "Coffee", "Vela", "Road") +
                                 tsv("/dos/music/shared.mp3", "Sing Along", "Choir", "Late"));
  drive.write("/kids.tsv", tsv("/dos/kids/k1.mp3", "Ducks", "Pond Band", "Fun") +
                               tsv("/dos/music/shared.mp3", "Sing Along", "Choir", "Fun"));
  ASSERT_EQ(run(quillib() + " build --make-files --tracks " + drive.path("/adults.tsv") + " --out " + drive.path("/dos")), 0);
  // The first build gets no --profile and goes to Default. This one adds Kids to the same /dos,
  // with shared.mp3 listed in both.
  ASSERT_EQ(run(quillib() + " build --make-files --profile Kids --tracks " + drive.path("/kids.tsv") + " --out " +
                drive.path("/dos")),
            0);

  // Per profile: disc names in disc order, and for each disc its track titles and artists in track
  // order.
  struct Expect {
    const char* profile;
    std::vector<std::string> discs;           // names
    std::vector<std::vector<std::string>> titles;
    std::vector<std::vector<std::string>> artists;
  } cases[] = {
      {"Default", {"Road", "Late"}, {{"Night Drive", "Coffee"}, {"Night Drive", "Sing Along"}},
       {{"Vela", "Vela"}, {"Vela", "Choir"}}},
      {"Kids", {"Fun"}, {{"Ducks", "Sing Along"}}, {{"Pond Band", "Choir"}}},
  };
  for (const Expect& e : cases) {
    SCOPED_TRACE(e.profile);
    // The profile is set before this quild starts, so each quild reads only the chosen profile.
    set_active_profile(drive, e.profile);
    QuildProcess quild(drive.dir());
    ASSERT_TRUE(quild.wait_ready());
    Conn c;
    ASSERT_EQ(c.request(make_msg(MSG_GET_NUM_DISCS)).disc, static_cast<int>(e.discs.size()));
    for (size_t d = 0; d < e.discs.size(); ++d) {
      int disc = static_cast<int>(d) + 1;
      EXPECT_EQ(text_of(c, MSG_GET_DISC_NAME, disc), e.discs[d]);
      // The count is asserted before indexing titles[d], so a short disc cannot read past the
      // vector.
      ASSERT_EQ(c.request(make_msg(MSG_GET_NUM_TRACKS, disc)).track, static_cast<int>(e.titles[d].size()));
      for (size_t t = 0; t < e.titles[d].size(); ++t) {
        int track = static_cast<int>(t) + 1;
        EXPECT_EQ(text_of(c, MSG_GET_TRACK_TITLE, disc, track), e.titles[d][t]);
        // By the playlist's database ids.
        EXPECT_EQ(text_of(c, MSG_GET_TRACK_ARTIST, disc, track), e.artists[d][t]);
      }
    }
    // The artist view spans the whole database: Choir, Pond Band, Vela.
    c.request(make_msg(MSG_BROWSE_ARTISTS));
    // Both profiles see three artists, including one that only the other profile's list uses.
    EXPECT_EQ(c.request(make_msg(MSG_GET_NUM_DISCS)).disc, 3);
    EXPECT_EQ(text_of(c, MSG_GET_DISC_NAME, 2), "Pond Band");
    EXPECT_EQ(text_of(c, MSG_GET_TRACK_FILE, 3, 1), "/dos/music/a2.mp3");
    c.request(make_msg(MSG_QUIT));
    // Waiting for the exit keeps the next iteration's quild from starting while this one still
    // runs.
    quild.wait_exit();
  }
}

TEST(QuillibDrives, ALongTitleStaysOneTrack) {
  Drive drive;
  std::string title(600, 'x');
  drive.write("/lib.tsv", tsv("/dos/music/1.mp3", "First", "A", "Disc") + tsv("/dos/music/2.mp3", title, "A", "Disc") +
                              tsv("/dos/music/3.mp3", "Third", "A", "Disc"));
  ASSERT_EQ(run(quillib() + " build --make-files --tracks " + drive.path("/lib.tsv") + " --out " + drive.path("/dos")), 0);
  QuildProcess quild(drive.dir());
  ASSERT_TRUE(quild.wait_ready());
  Conn c;
  ASSERT_EQ(c.request(make_msg(MSG_GET_NUM_TRACKS, 1)).track, 3);
  // The 600-character title comes back cut to 200.
  EXPECT_EQ(text_of(c, MSG_GET_TRACK_TITLE, 1, 2), std::string(200, 'x'));
  // Track 3 still has its own file and title, so the long title did not spill into the next track.
  EXPECT_EQ(text_of(c, MSG_GET_TRACK_FILE, 1, 3), "/dos/music/3.mp3");
  EXPECT_EQ(text_of(c, MSG_GET_TRACK_TITLE, 1, 3), "Third");
}

TEST(QuillibDrives, DriveCommandMakesAPlayableDrive) {
  Drive box(false);
  std::string music = box.dir() + "/my music";
  make_dirs(music + "/Quiet Band/First Record");
  make_wav(music + "/Quiet Band/First Record/01 Opening.wav", 1);
  make_wav(music + "/Quiet Band/First Record/02 Closing.wav", 2, "sine 660");
  // Two real WAVs of 1 and 2 seconds, a file that only starts like one, and a text file; only the
  // first two should become tracks.
  write_file(music + "/Quiet Band/First Record/03 Not Sound.wav", "RIFF not really audio");
  write_file(music + "/notes.txt", "not music");
  // quild starts the player with execv, past any launcher.
  std::string player = binary_dir() + "/tools/simplayer/simplayer";
  if (!test_launcher().empty()) {
    player = box.dir() + "/player.sh";
    // The wrapper runs simplayer through the launcher and passes quild's arguments on with "$@".
    write_file(player, "#!/bin/sh\nexec " + launch_command(binary_dir() + "/tools/simplayer/simplayer") + " \"$@\"\n");
    ASSERT_EQ(run("chmod 755 '" + player + "'"), 0);
  }
  std::string make = quillib() + " drive --no-speak --music '" + music + "' --player '" + player + "' --out ";
  // A missing parent folder makes the build fail without creating anything.
  EXPECT_NE(run(make + box.dir() + "/no/such/drive"), 0) << "--out makes only its last folder";
  EXPECT_FALSE(box.exists("/no"));
  ASSERT_EQ(run(make + box.path("/dos")), 0);
  // The track is copied byte for byte.
  EXPECT_EQ(box.read("/dos/music/Quiet Band/First Record/01 Opening.wav"),
            read_file(music + "/Quiet Band/First Record/01 Opening.wav"));
  EXPECT_FALSE(box.exists("/dos/music/Quiet Band/First Record/03 Not Sound.wav"));
  // Run twice: nothing changes and nothing fails.
  ASSERT_EQ(run(make + box.path("/dos")), 0);

  QuildProcess quild(box.dir());
  ASSERT_TRUE(quild.wait_ready());
  Conn c;
  ASSERT_EQ(c.request(make_msg(MSG_GET_NUM_DISCS)).disc, 1);
  EXPECT_EQ(text_of(c, MSG_GET_DISC_NAME, 1), "Quiet Band - First Record");
  ASSERT_EQ(c.request(make_msg(MSG_GET_NUM_TRACKS, 1)).track, 2) << "the file that does not play is no track";
  EXPECT_EQ(c.request(make_msg(MSG_GET_TRACK_LENGTH, 1, 2)).seconds, 2);
  EXPECT_EQ(text_of(c, MSG_GET_TRACK_FILE, 1, 2), "/dos/music/Quiet Band/First Record/02 Closing.wav");
  ASSERT_EQ(c.request(make_msg(MSG_PLAY, 1, 1)).status, STATUS_DONE);
  // Status is polled until quild reports disc playback.
  EXPECT_TRUE(eventually([&] { return c.request(make_msg(MSG_STATUS)).param == PLAYSTATE_DISC; }));
  // No "Corrupt" in quild's output means every signature the drive command wrote passed at
  // start-up.
  EXPECT_EQ(quild.output().find("Corrupt"), std::string::npos) << quild.output();
  c.request(make_msg(MSG_STOP));
  // Each kind with the key it needs: the track lists with the key of the
  // key file, which signs nothing else; the player with a built-in key.
  std::string verify = launch_command(binary_dir() + "/tools/quilsign/quilsign") + " verify ";
  EXPECT_EQ(run(verify + "/dos/tunr"), 0);
  EXPECT_EQ(run(verify + "/dos/exec.ini"), 0);
  EXPECT_EQ(run(verify + "/dos/data/Profiles/Default/p0.m3u"), 0);
  // The same bytes under a name without .m3u are checked as a program, against the same signature
  // as the list.
  box.write("/dos/data/Profiles/Default/p0", box.read("/dos/data/Profiles/Default/p0.m3u"));
  EXPECT_EQ(run(verify + "/dos/data/Profiles/Default/p0"), 1) << "the list's signature as a program's";
}

}  // namespace
