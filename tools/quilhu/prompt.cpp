#include "tools/quilhu/prompt.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#ifdef QUILHU_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif

namespace {

// readline calls back a plain function: the one prompt there is.
Prompt* active = nullptr;

}  // namespace

#ifdef QUILHU_READLINE

Prompt::Prompt(const char* prompt, std::function<bool(const std::string&)> on_line)
    : prompt_(prompt), on_line_(std::move(on_line)) {
  active = this;
  rl_callback_handler_install(prompt_.c_str(), [](char* line) {
    Prompt* p = active;
    if (!line) {  // end of input (ctrl-D)
      p->running_ = false;
      printf("\n");
      return;
    }
    if (*line) add_history(line);
    p->in_command_ = true;
    if (!p->on_line_(line)) p->running_ = false;
    p->in_command_ = false;
    free(line);
  });
}

Prompt::~Prompt() {
  rl_callback_handler_remove();
  active = nullptr;
}

bool Prompt::read_input() {
  rl_callback_read_char();
  return running_;
}

void Prompt::print(const std::string& line) {
  if (in_command_ || !running_) {
    printf("%s\n", line.c_str());
    fflush(stdout);
    return;
  }
  // Take the prompt and the typed line away, print, and draw them again.
  int point = rl_point;
  char* typed = rl_copy_text(0, rl_end);
  rl_save_prompt();
  rl_replace_line("", 0);
  rl_redisplay();
  printf("%s\n", line.c_str());
  rl_restore_prompt();
  rl_replace_line(typed, 0);
  rl_point = point;
  rl_redisplay();
  free(typed);
}

#else

Prompt::Prompt(const char* prompt, std::function<bool(const std::string&)> on_line)
    : prompt_(prompt), on_line_(std::move(on_line)) {
  active = this;
  printf("%s", prompt_.c_str());
  fflush(stdout);
}

Prompt::~Prompt() { active = nullptr; }

bool Prompt::read_input() {
  char buf[512];
  ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n <= 0) return false;
  pending_.append(buf, static_cast<size_t>(n));
  size_t nl;
  while (running_ && (nl = pending_.find('\n')) != std::string::npos) {
    std::string line = pending_.substr(0, nl);
    pending_.erase(0, nl + 1);
    in_command_ = true;
    running_ = on_line_(line);
    in_command_ = false;
    if (running_) printf("%s", prompt_.c_str());
    fflush(stdout);
  }
  return running_;
}

void Prompt::print(const std::string& line) {
  if (in_command_) {
    printf("%s\n", line.c_str());
  } else {
    // Without line editing the typed part cannot be drawn again; the
    // prompt comes back below the line.
    printf("\r%s\n%s", line.c_str(), prompt_.c_str());
  }
  fflush(stdout);
}

#endif
