// The simulator's commands: what a driver presses on the radio, what a
// script checks. One table holds every command with its arguments, its help
// line and its handler, so the help printed is the list that runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/quilhu/head_unit.h"
#include "tools/quilhu/uc_link.h"

class Session {
 public:
  // `scripted`: commands come from a script (an expectation that fails ends
  // it); `text`: the head unit has a display and asks for titles.
  Session(UcLink& link, HeadUnit& hu, bool scripted, bool text)
      : link_(link), hu_(hu), scripted_(scripted), text_(text) {}

  // What a head unit does on its own between commands: one with a display
  // asks for the title of each new track.
  void follow();
  // Runs one command line. false to end (quit, or a failed script);
  // failed() tells whether an expectation or a command's arguments failed.
  bool run(const std::string& line);
  bool failed() const { return failed_; }

  // The command list, one line each, as `help` prints it.
  static std::string help_text();

  struct Command;

 private:
  bool play(const std::vector<std::string>& a);
  bool step(const std::vector<std::string>& a, int delta);
  bool stop(const std::vector<std::string>& a);
  bool random(const std::vector<std::string>& a);
  bool repeat(const std::vector<std::string>& a);
  bool seek(const std::vector<std::string>& a);
  bool mode(const std::vector<std::string>& a);
  bool discs(const std::vector<std::string>& a);
  bool tracks(const std::vector<std::string>& a);
  bool text(const std::vector<std::string>& a);
  bool length(const std::vector<std::string>& a);
  bool menu(const std::vector<std::string>& a);
  bool menu_key(const std::vector<std::string>& a, int type);
  bool audioid(const std::vector<std::string>& a);
  bool session(const std::vector<std::string>& a);
  bool image(const std::vector<std::string>& a, int type);
  bool utility(const std::vector<std::string>& a);
  bool packet(const std::vector<std::string>& a);
  bool raw(const std::vector<std::string>& a);
  bool wait(const std::vector<std::string>& a);
  bool expect(const std::vector<std::string>& a);
  bool status(const std::vector<std::string>& a);
  bool help(const std::vector<std::string>& a);
  // A packet with no arguments, and the answer ucd owes for it (-1: none).
  bool simple(const std::vector<std::string>& a, int type, int answer);
  // A random press: a packet whose one byte is a seed.
  bool seeded(const std::vector<std::string>& a, int type);

  // Sends and waits up to `ms` for the answer; a "no answer" line when it
  // does not come. true when it came.
  bool ask(int type, const std::vector<uint8_t>& payload, int answer, int ms);
  void list(int query, const std::vector<uint8_t>& payload, int answer, const char* things,
            const std::function<std::vector<uint8_t>(int)>& text_request, int text_type);
  void no_answer(const std::string& what);

  UcLink& link_;
  HeadUnit& hu_;
  bool scripted_;
  bool text_;
  bool failed_ = false;
  static const Command commands_[];
};
