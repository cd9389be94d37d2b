/*
 * Drives the quil client calls against a FakeQuild in a temporary root and checks two things: the
 * exact records each call sends, and what it returns for done, refused, malformed or missing
 * answers. The client keeps its connections in process-wide state, which is why calls take no
 * handle. Each test therefore gets a fresh TempRoot and fake daemon, and TearDown closes
 * everything so no connection outlives its fake. open_command marks how many requests the fake has
 * logged, so since_open can leave out the registration records. Reply handlers set with on() or
 * answer() stay in force until replaced, so table loops set one before every call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "proto/client.h"
#include "proto/message.h"
#include "tests/support/fake_quild.h"
#include "tests/support/records.h"
#include "tests/support/temp_root.h"

namespace {

using Reply = FakeQuild::Reply;

// The tag the client registers with, checked against the fake's pid_tag and the MSG_REGISTER_PID
// param: for pid 4321 it is 5321.
int32_t own_tag() { return static_cast<int32_t>(getpid()) + 1000; }

// Polls up to 300 times at 10 ms, then checks once more, so about 3 s in all. It is used where the
// fake may log a request or a client after the call under test has returned.
bool wait_for(const std::function<bool()>& pred) {
  for (int i = 0; i < 300; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}

// Turns a null result into the string "null", so table rows can tell a null return from an empty
// string.
std::string shown(const char* text) { return text ? text : "null"; }

// Takes param before disc but passes make_msg its own order (id, disc, track, seconds, param,
// text), then sets status, which make_msg does not take.
Message record(int32_t id, int32_t status, int32_t param, int32_t disc, int32_t track,
               int32_t seconds, const char* text = "") {
  Message m = make_msg(id, disc, track, seconds, param, text);
  m.status = status;
  return m;
}

class ClientTest : public ::testing::Test {
 protected:
  // Without this, the next test would start with connections open to a fake daemon that no longer
  // exists.
  void TearDown() override { quil_close_all(); }

  // Opens the command connection and forgets the registration records.
  void open_command() {
    // Taking the count after a successful open means base_ includes the registration record.
    ASSERT_EQ(quil_open(0), 1);
    base_ = quild.requests().size();
  }
  // Records received since open_command.
  std::vector<Message> since_open() const {
    std::vector<Message> all = quild.requests();
    // Cast to long for iterator arithmetic; base_ never exceeds the log size, since the log only
    // grows.
    return std::vector<Message>(all.begin() + static_cast<long>(base_), all.end());
  }

  TempRoot root;
  FakeQuild quild;
  size_t base_ = 0;
};

TEST_F(ClientTest, OpenWithoutEventsOpensOnlyTheCommandConnection) {
  ASSERT_EQ(quil_open(0), 1);
  EXPECT_EQ(quil_event_fd(), -1);
  // The fake may list the client a little after quil_open returns, hence the wait.
  ASSERT_TRUE(wait_for([&] { return quild.clients().size() == 1; }));
  EXPECT_EQ(quild.clients()[0].pid_tag, own_tag());
  EXPECT_EQ(quild.clients()[0].events, 0);

  // Open again: nothing new.
  EXPECT_EQ(quil_open(0), 1);
  // The single request is the registration, so the second open sent nothing.
  EXPECT_EQ(quild.requests().size(), 1u);
}

TEST_F(ClientTest, OpenWithEventsRegistersTheEventConnection) {
  ASSERT_EQ(quil_open(QUIL_OPEN_EVENTS), 1);
  EXPECT_GE(quil_event_fd(), 0);
  std::vector<FakeQuild::Client> clients = quild.clients();
  ASSERT_EQ(clients.size(), 2u);
  int with_events = 0;
  for (const FakeQuild::Client& c : clients) {
    EXPECT_EQ(c.pid_tag, own_tag());
    // events is counted as 0 or 1, so a sum of 1 means exactly one of the two connections asked
    // for events.
    with_events += c.events;
  }
  EXPECT_EQ(with_events, 1);
  std::vector<Message> seen = quild.requests();
  ASSERT_EQ(seen.size(), 3u);
  // The event connection registers its process before it turns events on,
  // so no event can come in the place of a registration's answer.
  EXPECT_EQ(seen[0].msg_id, MSG_REGISTER_PID);
  EXPECT_EQ(seen[1].msg_id, MSG_REGISTER_PID);
  EXPECT_EQ(seen[2].msg_id, MSG_SET_EVENTS);
  EXPECT_EQ(seen[2].param, 1);
}

// A failed event connection is not reported as open, and a later open
// connects it even though the command connection is up.
TEST_F(ClientTest, OpenRetriesAFailedEventConnection) {
  // The fake drops the connection instead of answering, so open reports 0 and leaves no event fd
  // behind.
  quild.on(MSG_SET_EVENTS, [](Message&) { return Reply::close; });
  EXPECT_EQ(quil_open(QUIL_OPEN_EVENTS), 0);
  EXPECT_EQ(quil_event_fd(), -1);

  quild.answer(MSG_SET_EVENTS, STATUS_DONE);
  EXPECT_EQ(quil_open(QUIL_OPEN_EVENTS), 1);
  EXPECT_GE(quil_event_fd(), 0);
  // Two SET_EVENTS requests mean the second open tried the event connection again.
  EXPECT_EQ(quild.requests(MSG_SET_EVENTS).size(), 2u);
}

// No FakeQuild here, so there is no socket to reach. Every call gives its failure value.
TEST(ClientConnectTest, NoDaemonOrUnusableRoot) {
  TempRoot root;
  EXPECT_EQ(quil_connect(), -1);
  EXPECT_EQ(quil_open(0), 0);
  EXPECT_EQ(quil_get_num_discs(), -1);

  // A socket path longer than an address can hold is refused, not cut.
  std::string deep = root.dir() + "/" + std::string(120, 'd');
  setenv("QUIL_ROOT", deep.c_str(), 1);
  EXPECT_EQ(quil_connect(), -1);
  // Points QUIL_ROOT back at this root's directory.
  setenv("QUIL_ROOT", root.dir().c_str(), 1);
}

// One row per request call: what it sends and what it returns when quild
// answers done (with the reply fields set) and when quild refuses.
TEST_F(ClientTest, RequestCallsSendAndReturn) {
  // Each row gives the full record expected on the wire, a fill for the reply's fields, and the
  // rendered result for done and for refused. The refused strings show each call's own fallback.
  // For example, num_tracks still returns the 12 from the reply, track_title gives "" rather than
  // null, the db_* texts give fixed words like "Unknown Artist", and counts give -1 while actions
  // give 0.
  open_command();
  auto num = [](int v) { return std::to_string(v); };
  struct Case {
    const char* name;
    int32_t id;
    std::function<std::string()> call;
    Message sent;  // status 0 and the fields the call must set, the rest zero
    std::function<void(Message&)> fill;
    std::string done;
    std::string refused;
  };
  // Builds the expected request: status and param are zero and the call's arguments are placed in
  // disc, track, seconds or text. For example, quil_mode's seed 1234 goes to disc, and
  // quil_db_set_68(3, 4) fills track 3 and seconds 4.
  auto sent = [](int32_t id, int32_t disc, int32_t track, int32_t seconds, const char* text = "") {
    return record(id, 0, 0, disc, track, seconds, text);
  };
  auto text = [](const char* t) { return [t](Message& m) { msg_set_text(&m, t); }; };
  const Case cases[] = {
      {"num_discs", MSG_GET_NUM_DISCS, [&] { return num(quil_get_num_discs()); },
       sent(MSG_GET_NUM_DISCS, 0, 0, 0), [](Message& m) { m.disc = 7; }, "7", "-1"},
      // The track count is taken whatever the status says.
      {"num_tracks", MSG_GET_NUM_TRACKS, [&] { return num(quil_get_num_tracks(3)); },
       sent(MSG_GET_NUM_TRACKS, 3, 0, 0), [](Message& m) { m.track = 12; }, "12", "12"},
      {"disc_name", MSG_GET_DISC_NAME, [] { return shown(quil_get_disc_name(3)); },
       sent(MSG_GET_DISC_NAME, 3, 0, 0), text("Rock"), "Rock", "null"},
      {"track_file", MSG_GET_TRACK_FILE, [] { return shown(quil_get_track_file(2, 5)); },
       sent(MSG_GET_TRACK_FILE, 2, 5, 0), text("/dos/a.mp3"), "/dos/a.mp3", "null"},
      {"track_artist", MSG_GET_TRACK_ARTIST, [] { return shown(quil_get_track_artist(2, 5)); },
       sent(MSG_GET_TRACK_ARTIST, 2, 5, 0), text("Band"), "Band", "null"},
      {"track_db_title", MSG_GET_TRACK_DB_TITLE,
       [] { return shown(quil_get_track_db_title(2, 5)); }, sent(MSG_GET_TRACK_DB_TITLE, 2, 5, 0),
       text("Song"), "Song", "null"},
      {"track_genre", MSG_GET_TRACK_GENRE, [] { return shown(quil_get_track_genre(2, 5)); },
       sent(MSG_GET_TRACK_GENRE, 2, 5, 0), text("Jazz"), "Jazz", "null"},
      {"track_comment", MSG_GET_TRACK_COMMENT, [] { return shown(quil_get_track_comment(2, 5)); },
       sent(MSG_GET_TRACK_COMMENT, 2, 5, 0), text("Comment"), "Comment", "null"},
      {"track_playlist", MSG_GET_TRACK_PLAYLIST,
       [] { return shown(quil_get_track_playlist(2, 5)); }, sent(MSG_GET_TRACK_PLAYLIST, 2, 5, 0),
       text("Drive"), "Drive", "null"},
      {"track_album", MSG_GET_TRACK_ALBUM, [] { return shown(quil_get_track_album(2, 5)); },
       sent(MSG_GET_TRACK_ALBUM, 2, 5, 0), text("Blue"), "Blue", "null"},
      {"modification", MSG_GET_MODIFICATION, [] { return shown(quil_get_modification()); },
       sent(MSG_GET_MODIFICATION, 0, 0, 0), text("d41d8"), "d41d8", "null"},
      {"track_title", MSG_GET_TRACK_TITLE, [] { return shown(quil_get_track_title(2, 5)); },
       sent(MSG_GET_TRACK_TITLE, 2, 5, 0), text("Intro"), "Intro", ""},
      {"track_length", MSG_GET_TRACK_LENGTH, [&] { return num(quil_get_track_length(2, 5)); },
       sent(MSG_GET_TRACK_LENGTH, 2, 5, 0), [](Message& m) { m.seconds = 245; }, "245", "0"},
      {"play", MSG_PLAY, [&] { return num(quil_play(2, 3, 40)); }, sent(MSG_PLAY, 2, 3, 40), {},
       "1", "0"},
      {"play_file", MSG_PLAY_FILE, [&] { return num(quil_play_file("/dos/a.mp3", -1)); },
       sent(MSG_PLAY_FILE, 0, 0, -1, "/dos/a.mp3"), {}, "1", "0"},
      {"set_position", MSG_SET_POSITION, [&] { return num(quil_set_position(4, 5)); },
       sent(MSG_SET_POSITION, 4, 5, 0), {}, "1", "0"},
      {"set_time", MSG_SET_TIME, [&] { return num(quil_set_time(77)); },
       sent(MSG_SET_TIME, 0, 0, 77), {}, "1", "0"},
      {"stop", MSG_STOP, [&] { return num(quil_stop()); }, sent(MSG_STOP, 0, 0, 0), {}, "1", "0"},
      {"quit", MSG_QUIT, [&] { return num(quil_quit()); }, sent(MSG_QUIT, 0, 0, 0), {}, "1", "0"},
      {"disable_text", MSG_DISABLE_TEXT, [&] { return num(quil_disable_text()); },
       sent(MSG_DISABLE_TEXT, 0, 0, 0), {}, "1", "0"},
      {"reload", MSG_RELOAD_LIBRARY, [&] { return num(quil_reload_library()); },
       sent(MSG_RELOAD_LIBRARY, 0, 0, 0), {}, "1", "0"},
      {"mode_seed", MSG_RANDOM_ALL, [&] { return num(quil_mode(MSG_RANDOM_ALL, 1234)); },
       sent(MSG_RANDOM_ALL, 1234, 0, 0), {}, "1", "0"},
      {"mode_plain", MSG_BROWSE_GENRES, [&] { return num(quil_mode(MSG_BROWSE_GENRES, 0)); },
       sent(MSG_BROWSE_GENRES, 0, 0, 0), {}, "1", "0"},
      {"get_mode", MSG_GET_MODE, [&] { return num(quil_get_mode()); },
       sent(MSG_GET_MODE, 0, 0, 0), [](Message& m) { m.param = 24; }, "24", "0"},
      {"get_browse_mode", MSG_GET_BROWSE_MODE, [&] { return num(quil_get_browse_mode()); },
       sent(MSG_GET_BROWSE_MODE, 0, 0, 0), [](Message& m) { m.param = 2; }, "2", "0"},
      {"db_num_tracks", MSG_GET_DB_NUM_TRACKS, [&] { return num(quil_get_db_num_tracks()); },
       sent(MSG_GET_DB_NUM_TRACKS, 0, 0, 0), [](Message& m) { m.disc = 900; }, "900", "-1"},
      {"db_query_60", MSG_DB_QUERY_60, [&] { return num(quil_db_query_60(5)); },
       sent(MSG_DB_QUERY_60, 0, 5, 0), {}, "1", "0"},
      {"db_file", MSG_GET_DB_FILE, [] { return shown(quil_get_db_file(9)); },
       sent(MSG_GET_DB_FILE, 0, 9, 0), text("/dos/b.mp3"), "/dos/b.mp3", "/dev/null"},
      {"db_artist", MSG_GET_DB_ARTIST, [] { return shown(quil_get_db_artist(9)); },
       sent(MSG_GET_DB_ARTIST, 0, 9, 0), text("Band"), "Band", "Unknown Artist"},
      {"db_title", MSG_GET_DB_TITLE, [] { return shown(quil_get_db_title(9)); },
       sent(MSG_GET_DB_TITLE, 0, 9, 0), text("Song"), "Song", "Unknown Title"},
      {"db_album", MSG_GET_DB_ALBUM, [] { return shown(quil_get_db_album(9)); },
       sent(MSG_GET_DB_ALBUM, 0, 9, 0), text("Blue"), "Blue", "Unknown Album"},
      {"db_toc", MSG_GET_DB_TOC, [] { return shown(quil_get_db_toc(9)); },
       sent(MSG_GET_DB_TOC, 0, 9, 0), text("No TOC"), "No TOC", "No TOC"},
      {"db_genre", MSG_GET_DB_GENRE, [] { return shown(quil_get_db_genre(9)); },
       sent(MSG_GET_DB_GENRE, 0, 9, 0), text("Jazz"), "Jazz", "Unknown Genre"},
      {"db_number", MSG_GET_DB_NUMBER, [&] { return num(quil_get_db_number(9)); },
       sent(MSG_GET_DB_NUMBER, 0, 9, 0), [](Message& m) { m.track = 1234; }, "1234", "0"},
      {"db_set_68", MSG_DB_SET_68, [&] { return num(quil_db_set_68(3, 4)); },
       sent(MSG_DB_SET_68, 0, 3, 4), {}, "1", "0"},
      {"db_query_69", MSG_DB_QUERY_69, [&] { return num(quil_db_query_69("abc")); },
       sent(MSG_DB_QUERY_69, 0, 0, 0, "abc"), [](Message& m) { m.track = 6; }, "6", "0"},
  };
  // Each case runs twice with the same fill, so the refused run proves the call ignores reply
  // fields it only trusts on done.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t status : {STATUS_DONE, STATUS_REFUSED}) {
      quild.answer(c.id, status, c.fill);
      size_t before = quild.requests().size();
      EXPECT_EQ(c.call(), status == STATUS_DONE ? c.done : c.refused);
      std::vector<Message> seen = quild.requests();
      // Exactly one record per call; no retry and no extra request.
      ASSERT_EQ(seen.size(), before + 1);
      // memcmp compares every byte, text tail and padding included. So the client's record must
      // match the one make_msg builds exactly, not just in its named fields.
      EXPECT_EQ(memcmp(&seen.back(), &c.sent, sizeof(Message)), 0)
          << "sent id " << seen.back().msg_id << " status " << seen.back().status << " param "
          << seen.back().param << " disc " << seen.back().disc << " track " << seen.back().track
          << " seconds " << seen.back().seconds << " text '" << seen.back().text << "'";
    }
  }
}

TEST_F(ClientTest, ClosedCommandConnectionAnswersWithoutTheSocket) {
  open_command();
  // After quil_close, every call must give its failure value without touching a socket. Several of
  // these differ from the refused values above: num_tracks -1 instead of 12, play -1 instead of 0,
  // db_artist null instead of "Unknown Artist".
  quil_close();
  int disc = 2, track = 3;
  struct Case {
    const char* name;
    std::function<std::string()> call;
    std::string result;
  } cases[] = {
      {"num_discs", [] { return std::to_string(quil_get_num_discs()); }, "-1"},
      {"num_tracks", [] { return std::to_string(quil_get_num_tracks(1)); }, "-1"},
      {"track_title", [] { return shown(quil_get_track_title(1, 1)); }, ""},
      {"track_length", [] { return std::to_string(quil_get_track_length(1, 1)); }, "0"},
      {"disc_name", [] { return shown(quil_get_disc_name(1)); }, "null"},
      {"db_artist", [] { return shown(quil_get_db_artist(1)); }, "null"},
      {"play", [] { return std::to_string(quil_play(1, 1, 0)); }, "-1"},
      {"play_file", [] { return std::to_string(quil_play_file("/dos/a.mp3", 0)); }, "-1"},
      {"mode", [] { return std::to_string(quil_mode(MSG_REPEAT_DISC, 0)); }, "-1"},
      {"status", [] { return std::to_string(quil_status(nullptr, nullptr, nullptr, nullptr)); }, "-1"},
      {"next_track", [&] { return std::to_string(quil_next_track(&disc, &track)); }, "-1"},
      {"send_relay", [] { return std::to_string(quil_send_relay(5, "hi")); }, "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.result);
  }
  // quil_next_track leaves its outputs alone when nothing was asked.
  EXPECT_EQ(disc, 2);
  EXPECT_EQ(track, 3);
  // No call sent anything after the close.
  EXPECT_TRUE(since_open().empty());
  // The connection stays closed until it is opened again.
  EXPECT_EQ(quil_open(0), 1);
  quild.answer(MSG_GET_NUM_DISCS, STATUS_DONE, [](Message& m) { m.disc = 4; });
  EXPECT_EQ(quil_get_num_discs(), 4);
}

// Status records decode the same way from a request and from an event.
TEST_F(ClientTest, StatusDecoding) {
  ASSERT_EQ(quil_open(QUIL_OPEN_EVENTS), 1);
  std::string long_text(MSG_TEXT_SIZE, 'x');
  struct Case {
    const char* name;
    Message reply;
    bool unterminated;
    int result;        // of quil_status
    int event_result;  // of quil_read_event
    int disc, track, seconds;
    std::string text;
  } cases[] = {
      {"disc", record(MSG_STATUS, 100, PLAYSTATE_DISC, 2, 3, 12, "ignored"), false, 1, 1, 2, 3,
       12, "kept"},
      {"single file", record(MSG_STATUS, 100, PLAYSTATE_FILE, -1, -1, 5, "/dos/x.mp3"), false, 1,
       1, -1, -1, 5, "/dos/x.mp3"},
      {"stopped", record(MSG_STATUS, 100, PLAYSTATE_STOPPED, 4, 1, 0), false, 0, 0, 4, 1, 0,
       "kept"},
      {"no disc chosen", record(MSG_STATUS, 100, PLAYSTATE_DISC, 0, 0, 0), false, 1, 1, -1, -1,
       0, ""},
      {"unterminated path", record(MSG_STATUS, 100, PLAYSTATE_FILE, -1, -1, 1), true, 1, 1, -1,
       -1, 1, long_text.substr(0, MSG_TEXT_SIZE - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Message reply = c.reply;
    // The filling is applied after the copy, so the record's text has no terminator anywhere.
    if (c.unterminated) memset(reply.text, 'x', sizeof reply.text);
    // The handler captures the reply by value because it stays in force after this iteration's
    // local is gone.
    quild.on(MSG_STATUS, [reply](Message& m) {
      m = reply;
      return Reply::send;
    });
    int disc = 99, track = 99, seconds = 99;
    // Eight spare bytes past MSG_TEXT_SIZE, prefilled with "kept", so a missing or misplaced
    // terminator shows up as a wrong string.
    char text[MSG_TEXT_SIZE + 8];
    snprintf(text, sizeof text, "kept");
    EXPECT_EQ(quil_status(&disc, &track, &seconds, text), c.result);
    EXPECT_EQ(disc, c.disc);
    EXPECT_EQ(track, c.track);
    EXPECT_EQ(seconds, c.seconds);
    EXPECT_EQ(std::string(text), c.text);
    // Null output pointers are allowed and do not change the result.
    EXPECT_EQ(quil_status(nullptr, nullptr, nullptr, nullptr), c.result);

    disc = track = seconds = 99;
    snprintf(text, sizeof text, "kept");
    // The same record is pushed on the event connection. The 1 counts the one client that asked
    // for events.
    ASSERT_EQ(quild.send_events(reply), 1);
    EXPECT_EQ(quil_read_event(&disc, &track, &seconds, text), c.event_result);
    EXPECT_EQ(disc, c.disc);
    EXPECT_EQ(track, c.track);
    EXPECT_EQ(seconds, c.seconds);
    EXPECT_EQ(std::string(text), c.text);
  }
}

TEST_F(ClientTest, StatusRefusedOrOfAnotherKind) {
  ASSERT_EQ(quil_open(QUIL_OPEN_EVENTS), 1);
  int disc = 9, track = 9, seconds = 9;
  // A refused status returns 0 and zeroes the outputs. The 5 the fill puts in disc must not come
  // through, hence the sum of 0.
  quild.answer(MSG_STATUS, STATUS_REFUSED, [](Message& m) { m.disc = 5; });
  EXPECT_EQ(quil_status(&disc, &track, &seconds, nullptr), 0);
  EXPECT_EQ(disc + track + seconds, 0);

  // A done reply carrying another message id is not a status and gives -1.
  quild.answer(MSG_STATUS, STATUS_DONE, [](Message& m) { m.msg_id = MSG_PLAY; });
  EXPECT_EQ(quil_status(nullptr, nullptr, nullptr, nullptr), -1);

  // An event that is refused or no status is skipped with -1, the event
  // connection staying open.
  disc = 9;
  // Status 101 is a refused event and MSG_RELAY is not a status. Both are skipped without writing
  // disc.
  for (Message m : {record(MSG_STATUS, 101, 0, 3, 3, 3), record(MSG_RELAY, 100, 0, 3, 3, 3)}) {
    ASSERT_EQ(quild.send_events(m), 1);
    EXPECT_EQ(quil_read_event(&disc, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(disc, 9);
  }
  // Skipping bad events does not close the event connection.
  EXPECT_GE(quil_event_fd(), 0);
}

TEST_F(ClientTest, NextTrack) {
  open_command();
  // The request carries the caller's disc and track (2, -1). On done the reply's 3/9 is taken. On
  // refused the outputs become 0/0. On another message id they stay 2/-1 and the call returns 0.
  struct Case {
    const char* name;
    Message reply;
    int result, disc, track;
  } cases[] = {
      {"done", record(MSG_NEXT_TRACK, 100, 0, 3, 9, 0), 1, 3, 9},
      {"refused", record(MSG_NEXT_TRACK, 101, 0, 3, 9, 0), 0, 0, 0},
      {"other id", record(MSG_STATUS, 100, 0, 3, 9, 0), 0, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Message reply = c.reply;
    quild.on(MSG_NEXT_TRACK, [reply](Message& m) {
      m = reply;
      return Reply::send;
    });
    int disc = 2, track = -1;
    EXPECT_EQ(quil_next_track(&disc, &track), c.result);
    EXPECT_EQ(disc, c.disc);
    EXPECT_EQ(track, c.track);
    Message sent = quild.requests(MSG_NEXT_TRACK).back();
    EXPECT_EQ(sent.disc, 2);
    EXPECT_EQ(sent.track, -1);
  }
  quild.answer(MSG_NEXT_TRACK, STATUS_DONE);
  // Null outputs are accepted on done.
  EXPECT_EQ(quil_next_track(nullptr, nullptr), 1);
}

// A daemon that goes away during the reply, whole or half sent, marks the
// command connection closed for the calls that watch for it.
TEST_F(ClientTest, DaemonGoneDuringStatusOrNextTrack) {
  // The daemon closes either at once or after half a record. quil_status gives -1 and
  // quil_next_track gives 0, and afterwards num_discs fails without sending. since_open then holds
  // only the one request.
  struct Case {
    const char* name;
    int32_t id;
    Reply how;
    std::function<int()> call;
    int result;
  } cases[] = {
      {"status closed", MSG_STATUS, Reply::close,
       [] { return quil_status(nullptr, nullptr, nullptr, nullptr); }, -1},
      {"status half", MSG_STATUS, Reply::half_then_close,
       [] { return quil_status(nullptr, nullptr, nullptr, nullptr); }, -1},
      {"next closed", MSG_NEXT_TRACK, Reply::close,
       [] { int d = 1, t = 1; return quil_next_track(&d, &t); }, 0},
      {"next half", MSG_NEXT_TRACK, Reply::half_then_close,
       [] { int d = 1, t = 1; return quil_next_track(&d, &t); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply how = c.how;
    quild.on(c.id, [how](Message& m) {
      // A half record that would read as done if it were taken.
      m.status = STATUS_DONE;
      m.param = PLAYSTATE_DISC;
      return how;
    });
    open_command();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(quil_get_num_discs(), -1);
    EXPECT_EQ(since_open().size(), 1u);
    // Closed here and reopened at the top of the loop, so each case starts from a fresh command
    // connection.
    quil_close();
  }
}

TEST_F(ClientTest, TextsAreBoundedAndTerminated) {
  open_command();
  // The reply's text fills the whole field with no terminator. The client returns MSG_TEXT_SIZE -
  // 1 characters, terminated.
  quild.on(MSG_GET_DISC_NAME, [](Message& m) {
    m.status = STATUS_DONE;
    memset(m.text, 'n', sizeof m.text);
    return Reply::send;
  });
  EXPECT_EQ(std::string(quil_get_disc_name(1)), std::string(MSG_TEXT_SIZE - 1, 'n'));

  // A path that does not fit a record is refused without asking.
  std::string long_path = "/dos/" + std::string(MSG_TEXT_SIZE, 'p');
  EXPECT_EQ(quil_play_file(long_path.c_str(), 0), 0);
  EXPECT_EQ(quil_play_file(nullptr, 0), 0);
  EXPECT_TRUE(quild.requests(MSG_PLAY_FILE).empty());
}

TEST_F(ClientTest, DisableEventsDrainsAndEnableRegisters) {
  // Both return 0 while no event connection exists.
  EXPECT_EQ(quil_enable_events(), 0);
  EXPECT_EQ(quil_disable_events(), 0);
  ASSERT_EQ(quil_open(QUIL_OPEN_EVENTS), 1);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(quild.send_events(record(MSG_STATUS, 100, 0, 1, i + 1, 0)), 1);

  // Disabling sends SET_EVENTS with param 0. The three queued events must be read and discarded:
  // the zero-timeout poll finds the event fd empty.
  EXPECT_EQ(quil_disable_events(), 1);
  Message last = quild.requests().back();
  EXPECT_EQ(last.msg_id, MSG_SET_EVENTS);
  EXPECT_EQ(last.param, 0);
  pollfd p = {quil_event_fd(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);

  // Enabling sends SET_EVENTS with param 1 on the same connection.
  EXPECT_EQ(quil_enable_events(), 1);
  last = quild.requests().back();
  EXPECT_EQ(last.msg_id, MSG_SET_EVENTS);
  EXPECT_EQ(last.param, 1);
}

TEST_F(ClientTest, DaemonGoneClosesTheEventConnection) {
  ASSERT_EQ(quil_open(QUIL_OPEN_EVENTS), 1);
  // Once the fake drops its clients, reading an event returns -1 and closes the event fd.
  quild.drop_clients();
  EXPECT_EQ(quil_read_event(nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(quil_event_fd(), -1);

  // Draining a connection that has ended stops at once.
  quild.on(MSG_SET_EVENTS, [](Message& m) {
    if (m.param == 0) return Reply::close;
    m.status = STATUS_DONE;
    return Reply::send;
  });
  quil_close();
  ASSERT_EQ(quil_open(QUIL_OPEN_EVENTS), 1);
  EXPECT_EQ(quil_disable_events(), 0);
  EXPECT_EQ(quil_event_fd(), -1);

  // So does registering again on a connection that has ended.
  ASSERT_EQ(quil_open(QUIL_OPEN_EVENTS), 1);
  quild.drop_clients();
  EXPECT_EQ(quil_enable_events(), 0);
  EXPECT_EQ(quil_event_fd(), -1);
}

TEST_F(ClientTest, ProviderRole) {
  // Before any disc is registered, the provider calls return -1.
  EXPECT_EQ(quil_read_query(nullptr, nullptr), -1);
  EXPECT_EQ(quil_answer_title("x"), -1);
  quild.answer(MSG_REGISTER_DISC, STATUS_DONE, [](Message& m) { m.disc = 41; });
  // The returned disc number is the one the reply carries (41). The request sends disc 0, a track
  // count of 12 and the name, and it opens the provider connection.
  EXPECT_EQ(quil_register_disc(0, 12, "Radio"), 41);
  int fd = quil_provider_fd();
  ASSERT_GE(fd, 0);
  Message reg = quild.requests(MSG_REGISTER_DISC).back();
  EXPECT_EQ(reg.disc, 0);
  EXPECT_EQ(reg.track, 12);
  EXPECT_STREQ(reg.text, "Radio");
  EXPECT_EQ(quild.requests(MSG_REGISTER_PID).back().param, own_tag());

  quild.answer(MSG_REGISTER_DISC, STATUS_REFUSED);
  // A refused registration returns 0 and keeps the existing provider fd.
  EXPECT_EQ(quil_register_disc(0, 3, "More"), 0);
  EXPECT_EQ(quil_provider_fd(), fd);

  struct Case {
    int32_t id;
    std::function<int(const char*)> answer;
  } cases[] = {{MSG_PROVIDER_GET_TITLE, quil_answer_title},
               {MSG_PROVIDER_GET_FILE, quil_answer_file}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A query to disc 41, track 3 is read back with its message id as the result, and the answer
    // goes out with the text. The answer gets no reply, so the test waits for the fake to log it.
    ASSERT_EQ(quild.send_to_providers(record(c.id, 100, 4, 41, 3, 0)), 1);
    int disc = 0, track = 0;
    EXPECT_EQ(quil_read_query(&disc, &track), c.id);
    EXPECT_EQ(disc, 41);
    EXPECT_EQ(track, 3);
    EXPECT_EQ(c.answer("Answer"), 1);
    ASSERT_TRUE(wait_for([&] { return !quild.requests(c.id).empty(); }));
    EXPECT_STREQ(quild.requests(c.id).back().text, "Answer");
  }

  quild.drop_clients();
  // When the daemon drops the provider connection, reading a query gives -1 and the provider fd is
  // closed.
  EXPECT_EQ(quil_read_query(nullptr, nullptr), -1);
  EXPECT_EQ(quil_provider_fd(), -1);
}

TEST_F(ClientTest, RelayRole) {
  // Reading a relay before any relay is open gives -1.
  EXPECT_EQ(quil_read_relay(nullptr, nullptr), -1);
  ASSERT_EQ(quil_open_relay(77), 1);
  ASSERT_GE(quil_relay_fd(), 0);
  // A second open_relay sends nothing, so only the first key, 77, is registered.
  EXPECT_EQ(quil_open_relay(78), 1);
  std::vector<Message> seen = quild.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].msg_id, MSG_REGISTER_PID);
  EXPECT_EQ(seen[1].msg_id, MSG_REGISTER_KEY);
  EXPECT_EQ(seen[1].param, 77);

  open_command();
  // The record's status carries this client's key (77), param the target (88), and the text is cut
  // short rather than refused.
  EXPECT_EQ(quil_send_relay(88, "hello world, and more"), 1);
  Message sent = quild.requests(MSG_RELAY).back();
  EXPECT_EQ(sent.status, 77);
  EXPECT_EQ(sent.param, 88);
  EXPECT_STREQ(sent.text, "hello world, ");
  quild.answer(MSG_RELAY, STATUS_REFUSED);
  EXPECT_EQ(quil_send_relay(88, "x"), 0);

  Message in = record(MSG_RELAY, 0, 88, 0, 0, 0);
  // The incoming text has no terminator. The '#'-filled buffer with spare bytes checks that
  // exactly QUIL_RELAY_TEXT characters are copied and then terminated.
  memset(in.text, 'r', sizeof in.text);
  ASSERT_EQ(quild.send_to_key(77, in), 1);
  int32_t from = 0;
  char message[QUIL_RELAY_TEXT + 1 + 8];
  memset(message, '#', sizeof message);
  EXPECT_EQ(quil_read_relay(&from, message), 1);
  EXPECT_EQ(from, 88);
  EXPECT_EQ(std::string(message), std::string(QUIL_RELAY_TEXT, 'r'));
}

}  // namespace
