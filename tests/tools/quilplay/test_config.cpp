/*
 * Checks parse_config without touching the real environment: parse() puts the program path in
 * front of the arguments, builds a null-terminated argv, and passes fake_env, which reads
 * variables from env_now. Each table covers one concern: the start and end seconds and player
 * variables, how the output is chosen, and the refusals with the words their message must hold,
 * ending with help and version.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tools/quilplay/config.h"

namespace {

// The environment of the case being parsed.
std::map<std::string, std::string> env_now;
const char* fake_env(const char* name) {
  auto it = env_now.find(name);
  // An absent name gives null, so "unset" and "set to an empty string" are separate cases, as
  // SWAP_CHANNELS "" shows.
  return it == env_now.end() ? nullptr : it->second.c_str();
}

ParseResult parse(std::vector<std::string> args, std::map<std::string, std::string> env,
                  PlayerConfig* c, std::string* message = nullptr) {
  // env_now is replaced for each call, so pointers handed out by fake_env stay valid only during
  // one parse.
  env_now = std::move(env);
  args.insert(args.begin(), "/dos/tunr");
  std::vector<char*> argv;
  // args is this function's own copy, so the writable pointers into it stay valid for the whole
  // call.
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::string m;
  // Callers that do not want the message still get one written into a local.
  return parse_config(static_cast<int>(args.size()), argv.data(), fake_env, c, message ? message : &m);
}

TEST(PlayerConfig, CommandLineOfQuildAndEnvironment) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int32_t start, end;
    bool swap, sync;
    int64_t sleep_us;
  } cases[] = {
      {{"/dos/a.mp3", "0"}, {}, 0, 0, false, false, 0},
      {{"/dos/a.mp3", "320", "345"}, {}, 320, 345, false, false, 0},
      // quild's integers: a negative start or end counts as 0.
      {{"/dos/a.mp3", "-5", "-1"}, {}, 0, 0, false, false, 0},
      {{"/dos/a.mp3", "7"}, {{"SWAP_CHANNELS", "1"}}, 7, 0, true, false, 0},
      {{"/dos/a.mp3", "0"}, {{"SWAP_CHANNELS", "0"}}, 0, 0, false, false, 0},
      {{"/dos/a.mp3", "0"}, {{"SWAP_CHANNELS", ""}}, 0, 0, false, false, 0},
      // Alphabet mode: quild adds both.
      {{"/dos/tts/b.alpha.wav", "0"},
       {{"TUNR_SYNC_AFTER_PLAYING", "1"}, {"TUNR_SLEEP", "700000"}}, 0, 0, false, true, 700000},
      {{"/dos/a.mp3", "0"}, {{"TUNR_SLEEP", "soon"}}, 0, 0, false, false, 0},
      {{"/dos/a.mp3", "0"}, {{"TUNR_SLEEP", "-3"}}, 0, 0, false, false, 0},
  };
  for (const Case& k : cases) {
    PlayerConfig c;
    ASSERT_EQ(parse(k.args, k.env, &c), ParseResult::ok) << k.args[0] << " " << k.args[1];
    EXPECT_EQ(c.file, k.args[0]);
    EXPECT_EQ(c.start, k.start) << k.args[1];
    EXPECT_EQ(c.end, k.end) << k.args[1];
    EXPECT_EQ(c.swap_channels, k.swap) << k.args[1];
    EXPECT_EQ(c.sync_after_playing, k.sync);
    EXPECT_EQ(c.sleep_us, k.sleep_us);
    // Without -o or QUILPLAY_OUTPUT the output stays automatic.
    EXPECT_EQ(c.output.kind, OutputKind::automatic);
  }
}

TEST(PlayerConfig, OutputFromOptionOrEnvironment) {
  struct Case {
    std::vector<std::string> args;
    std::string env_output;
    OutputKind kind;
    std::string target;
    bool realtime;
  } cases[] = {
      {{"-o", "null", "f", "0"}, "", OutputKind::null, "", false},
      {{"--output=wav:/tmp/x.wav", "f", "0"}, "", OutputKind::wav, "/tmp/x.wav", false},
      {{"--output", "alsa:hw:0,0", "f", "0"}, "", OutputKind::alsa, "hw:0,0", false},
      {{"f", "0"}, "oss", OutputKind::oss, "", false},
      {{"f", "0"}, "oss:/dev/dsp1", OutputKind::oss, "/dev/dsp1", false},
      // The option wins over the environment.
      {{"-r", "-o", "null", "f", "0"}, "wav:/tmp/y.wav", OutputKind::null, "", true},
      {{"--", "f", "0"}, "auto", OutputKind::automatic, "", false},
  };
  for (const Case& k : cases) {
    PlayerConfig c;
    std::map<std::string, std::string> env;
    // An empty env_output leaves QUILPLAY_OUTPUT unset rather than empty.
    if (!k.env_output.empty()) env["QUILPLAY_OUTPUT"] = k.env_output;
    ASSERT_EQ(parse(k.args, env, &c), ParseResult::ok) << k.args[0];
    EXPECT_EQ(c.output.kind, k.kind) << k.args[0];
    EXPECT_EQ(c.output.target, k.target) << k.args[0];
    EXPECT_EQ(c.realtime, k.realtime) << k.args[0];
    EXPECT_EQ(c.file, "f");
  }
  PlayerConfig c;
  // QUILPLAY_REALTIME=1 sets realtime just as -r does.
  ASSERT_EQ(parse({"f", "0"}, {{"QUILPLAY_REALTIME", "1"}}, &c), ParseResult::ok);
  EXPECT_TRUE(c.realtime);
}

TEST(PlayerConfig, WrongCommandLinesAreRefusedWithAReason) {
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string says;
  } cases[] = {
      {{}, {}, "FILE START"},
      {{"/dos/a.mp3"}, {}, "FILE START"},
      {{"/dos/a.mp3", "0", "1", "2"}, {}, "FILE START"},
      {{"/dos/a.mp3", "12s"}, {}, "start second \"12s\""},
      {{"/dos/a.mp3", ""}, {}, "start second"},
      {{"/dos/a.mp3", "99999999999"}, {}, "start second"},
      {{"/dos/a.mp3", "0", "x"}, {}, "end second"},
      {{"", "0"}, {}, "empty"},
      {{"-o"}, {}, "needs an output"},
      {{"-x", "f", "0"}, {}, "unknown option -x"},
      {{"-o", "wav", "f", "0"}, {}, "\"wav\""},
      {{"-o", "null:x", "f", "0"}, {}, "\"null:x\""},
      {{"f", "0"}, {{"QUILPLAY_OUTPUT", "speaker"}}, "QUILPLAY_OUTPUT \"speaker\""},
  };
  for (const Case& k : cases) {
    PlayerConfig c;
    std::string message;
    // The message must hold the quoted text, so a refusal without its reason fails too;
    // "99999999999" is refused because it does not fit a 32-bit second count.
    EXPECT_EQ(parse(k.args, k.env, &c, &message), ParseResult::error) << k.says;
    EXPECT_NE(message.find(k.says), std::string::npos) << message;
  }
  PlayerConfig c;
  EXPECT_EQ(parse({"--help"}, {}, &c), ParseResult::help);
  // --version is reported even after valid options and before the file.
  EXPECT_EQ(parse({"-o", "null", "--version", "f", "0"}, {}, &c), ParseResult::version);
  EXPECT_EQ(std::string(player_version()).rfind("quilplay ", 0), 0u);
}

}  // namespace
