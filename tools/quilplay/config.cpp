/*
 * Builds a PlayerConfig from the environment first and then the command line: QUILPLAY_OUTPUT and
 * QUILPLAY_REALTIME give defaults that -o and -r override, options end at the first argument not
 * starting with '-' or after "--", and FILE START [END] follow. The output text is checked only
 * after all options, so the last -o wins. `out` is written only on ParseResult::ok, and help or
 * version returns as soon as its option is seen.
 */
#include "tools/quilplay/config.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// A whole decimal number within int32; false for anything else.
bool parse_int(const char* text, int64_t min, int64_t max, int64_t* out) {
  if (!text || !*text) return false;
  errno = 0;
  char* rest = nullptr;
  long long v = strtoll(text, &rest, 10);
  // strtoll accepts leading blanks and a sign; overflow (ERANGE), trailing text or a value outside
  // [min, max] all fail.
  if (errno != 0 || *rest != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

// A switch of the environment: set and neither empty nor "0".
bool env_on(EnvLookup env, const char* name) {
  const char* v = env(name);
  // Only the exact text "0" is off, so "00" or "no" switch it on.
  return v && *v && strcmp(v, "0") != 0;
}

}  // namespace

bool parse_output(const std::string& text, Output* out) {
  // The kind is the text before the first ':' and the target all after it, so "wav:a:b" names the
  // file "a:b".
  std::string kind = text.substr(0, text.find(':'));
  bool has_target = text.find(':') != std::string::npos;
  std::string target = has_target ? text.substr(text.find(':') + 1) : "";
  Output o;
  o.target = target;
  // auto and null take no target at all; alsa and oss take none or a non-empty one ("alsa:"
  // fails); wav needs one.
  if (kind == "auto" && !has_target) {
    o.kind = OutputKind::automatic;
  } else if (kind == "null" && !has_target) {
    o.kind = OutputKind::null;
  } else if (kind == "alsa" && (!has_target || !target.empty())) {
    o.kind = OutputKind::alsa;
  } else if (kind == "oss" && (!has_target || !target.empty())) {
    o.kind = OutputKind::oss;
  } else if (kind == "wav" && !target.empty()) {
    o.kind = OutputKind::wav;
  } else {
    return false;
  }
  *out = o;
  return true;
}

const char* player_usage() {
  return "usage: quilplay [-o OUTPUT] [--realtime] FILE START [END]\n"
         "       quilplay --help | --version\n"
         "Plays FILE (a device path) from second START up to second END (0 or\n"
         "missing: to its end), reporting the position to quild once a second.\n"
         "  -o, --output OUTPUT  auto (default), alsa[:DEVICE], oss[:DEVICE],\n"
         "                       wav:FILE or null; also QUILPLAY_OUTPUT\n"
         "  -r, --realtime       play to wav or null at the pace of a sound card;\n"
         "                       also QUILPLAY_REALTIME=1\n"
         "Environment: SWAP_CHANNELS=1 swaps left and right; TUNR_SYNC_AFTER_PLAYING=1\n"
         "waits until the sound has been heard; TUNR_SLEEP=N pauses N microseconds\n"
         "after playing; QUILPLAY_TRACE=FILE appends timing lines; QUIL_ROOT is the\n"
         "device root.\n";
}

// QUIL_VERSION must expand to a string literal, since the pieces are joined at compile time.
const char* player_version() { return "quilplay " QUIL_VERSION "\n"; }

ParseResult parse_config(int argc, char** argv, EnvLookup env, PlayerConfig* out,
                         std::string* message) {
  PlayerConfig c;
  const char* output_text = env("QUILPLAY_OUTPUT");
  std::string output_from = "QUILPLAY_OUTPUT";
  c.realtime = env_on(env, "QUILPLAY_REALTIME");

  int i = 1;
  // A lone "-" is not taken as an option and becomes the FILE.
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    const char* a = argv[i];
    if (strcmp(a, "--") == 0) {
      ++i;
      break;
    }
    if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) return ParseResult::help;
    if (strcmp(a, "--version") == 0) return ParseResult::version;
    if (strcmp(a, "-r") == 0 || strcmp(a, "--realtime") == 0) {
      c.realtime = true;
    } else if (strcmp(a, "-o") == 0 || strcmp(a, "--output") == 0) {
      if (i + 1 >= argc) {
        *message = std::string(a) + " needs an output";
        return ParseResult::error;
      }
      output_text = argv[++i];
      output_from = "the output";
    } else if (strncmp(a, "--output=", 9) == 0) {
      output_text = a + 9;
      output_from = "the output";
    } else {
      *message = std::string("unknown option ") + a;
      return ParseResult::error;
    }
  }
  // An empty output text, e.g. QUILPLAY_OUTPUT set to "", leaves the automatic output.
  if (output_text && *output_text && !parse_output(output_text, &c.output)) {
    *message = output_from + " \"" + output_text + "\" is none of auto, null, alsa[:DEVICE], oss[:DEVICE], wav:FILE";
    return ParseResult::error;
  }

  int positional = argc - i;
  if (positional < 2 || positional > 3) {
    *message = "expected FILE START [END]";
    return ParseResult::error;
  }
  c.file = argv[i];
  if (c.file.empty()) {
    *message = "the file name is empty";
    return ParseResult::error;
  }
  int64_t v = 0;
  // quild passes its own integers: a negative start or end is taken as 0.
  if (!parse_int(argv[i + 1], INT32_MIN, INT32_MAX, &v)) {
    *message = std::string("start second \"") + argv[i + 1] + "\" is not a number";
    return ParseResult::error;
  }
  c.start = v < 0 ? 0 : static_cast<int32_t>(v);
  if (positional == 3) {
    if (!parse_int(argv[i + 2], INT32_MIN, INT32_MAX, &v)) {
      *message = std::string("end second \"") + argv[i + 2] + "\" is not a number";
      return ParseResult::error;
    }
    c.end = v < 0 ? 0 : static_cast<int32_t>(v);
  }

  c.swap_channels = env_on(env, "SWAP_CHANNELS");
  c.sync_after_playing = env_on(env, "TUNR_SYNC_AFTER_PLAYING");
  // A pause that is not a number is no pause.
  if (parse_int(env("TUNR_SLEEP"), 0, INT64_MAX, &v)) c.sleep_us = v;
  const char* trace = env("QUILPLAY_TRACE");
  // An empty QUILPLAY_TRACE sets an empty path, which means no trace.
  if (trace) c.trace = trace;
  *out = c;
  return ParseResult::ok;
}
