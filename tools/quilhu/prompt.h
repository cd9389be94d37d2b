// The simulator's prompt at a terminal: line editing and history (GNU
// readline, where the build found it), and lines that arrive while the
// driver types (a track change, a title) printed above the prompt and the
// line being typed, which are drawn again below them.
#pragma once

#include <functional>
#include <string>

class Prompt {
 public:
  // `on_line` gets each line typed; it returns false to end.
  Prompt(const char* prompt, std::function<bool(const std::string&)> on_line);
  ~Prompt();
  Prompt(const Prompt&) = delete;
  Prompt& operator=(const Prompt&) = delete;

  // Reads what standard input holds (call when it is readable). false once
  // input ended or a line asked to end.
  bool read_input();
  // Prints a line without breaking the prompt or the line being typed.
  void print(const std::string& line);

 private:
  std::string prompt_;
  std::function<bool(const std::string&)> on_line_;
  bool running_ = true;
  bool in_command_ = false;
  std::string pending_;  // without readline: the part of a line read so far
};
