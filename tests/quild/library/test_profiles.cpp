// Building the library: the active profile, the number of discs, stored
// track counts and their loss of trust on reload, the profile's switches.
#include <gtest/gtest.h>

#include <string>

#include "tests/quild/library/drive.h"

namespace {

// Prefix joined to the playlist and count file names below; the file p3.pbx under it stands for
// disc 4, so disc N's files carry N-1 in their names.
const std::string P = PROFILE_DIR;
// Profile list read by pl_init: active_profile picks the profile folder, and section keys count
// only under the active profile's name, as the [Other] case shows.
const char* const INI = "/dos/data/Profiles/Profiles.ini";

// With no Profiles.ini at all, pl_init still succeeds, names the profile "Default" and counts the
// single disc written.
TEST(Profiles, WithoutProfileListTheDefaultProfilePlays) {
  LibraryDrive drive;
  drive.disc(1, "/m/a\n");
  EXPECT_EQ(pl_init(), 0);
  EXPECT_STREQ(active_profile(), "Default");
  EXPECT_EQ(num_discs(), 1);
  EXPECT_STREQ(track_file(1, 1), "/m/a");
}

// The playlist path follows the profile name, and keys under [Car] also supply the startup sound.
TEST(Profiles, ActiveProfileChoosesThePlaylistFolder) {
  LibraryDrive drive;
  drive.write(INI, "active_profile=Car\n[Car]\nnum_discs=1\nstartup_sound=/dos/hello.wav\n");
  drive.write("/dos/data/Profiles/Car/p0.m3u", "/m/car\n");
  drive.sign("/dos/data/Profiles/Car/p0.m3u");
  pl_init();
  EXPECT_STREQ(active_profile(), "Car");
  EXPECT_STREQ(m3u_path(1), "/dos/data/Profiles/Car/p0.m3u");
  EXPECT_STREQ(track_file(1, 1), "/m/car");
  EXPECT_STREQ(profile_startup_sound(), "/dos/hello.wav");
}

// With no key anywhere, the startup sound is the empty string.
TEST(Profiles, StartupSoundMissing) {
  LibraryDrive drive;
  pl_init();
  EXPECT_STREQ(profile_startup_sound(), "");
}

// Discs 1 to 5 exist and disc 6 is missing, so counting stops at 5 and disc 7 is never reached.
// Only a num_discs between those bounds is believed: 3 cuts the count, and 7 reaches past the gap.
// Zero, negative or huge values, or a count in another profile's section, leave the count at 5.
TEST(Profiles, DiscsAreCountedUntilTheFirstMissingOne) {
  struct Case {
    const char* ini;
    int discs;
  } cases[] = {
      {"", 5},
      {"[Default]\nnum_discs=0\n", 5},
      {"[Default]\nnum_discs=3\n", 3},
      {"[Default]\nnum_discs=7\n", 7},
      // Counts that no changer can show are not believed.
      {"[Default]\nnum_discs=-3\n", 5},
      {"[Default]\nnum_discs=2000000000\n", 5},
      {"[Other]\nnum_discs=3\n", 5},
  };
  for (const Case& c : cases) {
    LibraryDrive drive;
    for (int d = 1; d <= 3; ++d) drive.disc(d, "/m/x\n");
    // A disc that has only a settings file still counts, so the run reaches disc 5.
    drive.write(P + "p3.pbx", "playlist_title=settings only\n");  // disc 4
    drive.disc(5, "/m/y\n");
    drive.disc(7, "/m/z\n");  // after the gap at disc 6
    // An empty ini text means no Profiles.ini is written at all.
    if (c.ini[0]) drive.write(INI, c.ini);
    pl_init();
    EXPECT_EQ(num_discs(), c.discs) << c.ini;
  }
}

TEST(Profiles, StoredCountsAreTrustedUntilTheFirstReload) {
  LibraryDrive drive;
  drive.disc(1, "/m/1\n/m/2\n/m/3\n/m/4\n", "num_tracks=3\n");
  drive.disc(2, "/m/1\n/m/2\n");
  drive.write_le32(P + "num_tracks.db", {2, 1});
  pl_init();
  EXPECT_EQ(disc_track_count(1), 2);
  EXPECT_EQ(disc_track_count(2), 1);
  EXPECT_STREQ(track_file(1, 3), "/dev/null");
  // The reload in the same process no longer trusts stored counts, so each count comes from the
  // lines of its list.
  pl_free();
  pl_init();
  EXPECT_EQ(disc_track_count(1), 4);
  EXPECT_EQ(disc_track_count(2), 2);
  EXPECT_STREQ(track_file(1, 3), "/m/3");
  // Also the .pbx count is no longer used.
  drive.write(P + "num_tracks.db", "");
  pl_free();
  pl_init();
  EXPECT_EQ(disc_track_count(1), 4);
}

// With no count file in the profile folder, the one in the Profiles folder gives disc 1 one track
// instead of three.
TEST(Profiles, SharedCountFileIsTheFallback) {
  LibraryDrive drive;
  drive.disc(1, "/m/1\n/m/2\n/m/3\n");
  drive.write_le32("/dos/data/Profiles/num_tracks.db", {1});
  pl_init();
  EXPECT_EQ(disc_track_count(1), 1);
}

// In the fourth case, -1 for disc 1 and 10000 for disc 2's two lines fall back to the lists, while
// 2 against disc 3's three lines is taken. A file that holds only disc 1's count leaves discs 2
// and 3 to their lists.
TEST(Profiles, CountFileShortOrLyingLeavesCountsToTheLists) {
  struct Case {
    std::string file;
    int counts[3];
  } cases[] = {
      {LibraryDrive::le32({1, 1, 1}), {1, 1, 1}},
      {LibraryDrive::le32({1}), {1, 2, 3}},
      {LibraryDrive::le32({1, 1}).substr(0, 6), {1, 2, 3}},
      {LibraryDrive::le32({-1, 10000, 2}), {1, 2, 2}},
      {"", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    LibraryDrive drive;
    drive.disc(1, "/m/1\n");
    drive.disc(2, "/m/1\n/m/2\n");
    drive.disc(3, "/m/1\n/m/2\n/m/3\n");
    drive.write(P + "num_tracks.db", c.file);
    pl_init();
    for (int d = 1; d <= 3; ++d) EXPECT_EQ(disc_track_count(d), c.counts[d - 1]) << d;
  }
}

// The profile's check switches turn on for "on", "1" and "7", and stay off for "true", "off" and
// "0". When a switch is off, the per-disc keys are ignored and every disc keeps the defaults: in
// mag random, not forced. Disc 2's force_random=true never forces, whatever the switch.
TEST(Profiles, RandomSwitchesOfTheProfile) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{"on", true}, {"1", true}, {"7", true}, {"true", false}, {"off", false}, {"0", false}};
  for (const Case& c : cases) {
    LibraryDrive drive;
    drive.write(INI, std::string("[Default]\ncheck_mag_random=") + c.value +
                         "\ncheck_force_random=" + c.value + "\n");
    drive.disc(1, "/m/a\n", "mag_random=off\nforce_random=on\n");
    drive.disc(2, "/m/a\n", "force_random=true\n");
    pl_init();
    EXPECT_EQ(disc_in_mag_random(1), c.on ? 0 : 1) << c.value;
    EXPECT_EQ(disc_forces_random(1), c.on ? 1 : 0) << c.value;
    EXPECT_EQ(disc_forces_random(2), 0) << c.value;
    EXPECT_EQ(disc_in_mag_random(2), 1) << c.value;
  }
}

// Even after the list is rewritten, ini_flush is called and the library is reloaded, the switch
// keeps the value it had at the first read.
TEST(Profiles, SwitchesAreReadOncePerProcess) {
  LibraryDrive drive;
  drive.write(INI, "[Default]\ncheck_mag_random=on\n");
  drive.disc(1, "/m/a\n", "mag_random=off\n");
  pl_init();
  EXPECT_EQ(disc_in_mag_random(1), 0);
  drive.write(INI, "[Default]\ncheck_mag_random=off\n");
  ini_flush();
  pl_free();
  pl_init();
  EXPECT_EQ(disc_in_mag_random(1), 0);
}

}  // namespace
