/*
 * Starts programs through posix_spawnp, with no shell in between. splitParams turns a parameter
 * text into words. runElevated and shellOpen build argument vectors and hand them to startProgram.
 * startProgram spawns the process and leaves a detached thread waiting for it.
 */
#include "platform/os/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace quorvel {

std::vector<std::string> splitParams(std::string_view params) {
  std::vector<std::string> out;
  std::string cur;
  // `have` marks that a word has begun, so "" in quotes still yields one empty argument; the quote
  // characters themselves are dropped.
  bool quoted = false, have = false;
  for (char c : params) {
    if (c == '"') {
      quoted = !quoted;
      have = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (have) out.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) out.push_back(cur);
  return out;
}

bool startProgram(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return false;
  std::vector<char*> args;
  // posix_spawnp takes char* const[]; the vector must end in nullptr.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  // The detached thread waits for the child so that it is reaped, retrying when waitpid is
  // interrupted by a signal.
  std::thread([pid] {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool isAdmin() { return geteuid() == 0; }

bool runElevated(std::string_view file, std::string_view params) {
  std::vector<std::string> argv{"pkexec", file.empty() ? programFile() : std::string(file)};
  for (auto& p : splitParams(params)) argv.push_back(std::move(p));
  try {
    return startProgram(argv);
  } catch (...) {
    return false;
  }
}

int shellOpen(std::string_view file, std::string_view params) {
  if (file.empty()) return 0;
  try {
    std::vector<std::string> argv;
    if (file == "@") {
      argv.push_back(programFile());
      for (auto& p : splitParams(params)) argv.push_back(std::move(p));
    } else {
      // xdg-open takes exactly one file or address; parameters have no place there.
      argv = {"xdg-open", std::string(file)};
    }
    // 42 serves as a value above 32 that signals success.
    return startProgram(argv) ? 42 : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace quorvel
