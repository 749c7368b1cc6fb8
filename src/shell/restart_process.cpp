/*
 * Rebuilds the running program's argument list from /proc and hands it to execv, which keeps the
 * process id and does not return on success.
 */
#include "shell/restart_process.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace quorvel::shell {

std::string restart_current_process() {
  std::array<char, 4096> self{};
  // readlink writes no terminator; the zero-filled buffer and the byte held back supply it.
  const auto n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (n <= 0) return std::string("cannot read /proc/self/exe: ") + std::strerror(errno);
  std::vector<std::string> argv;
  std::FILE* cmdline = std::fopen("/proc/self/cmdline", "rb");
  if (cmdline == nullptr) return std::string("cannot read /proc/self/cmdline: ") + std::strerror(errno);
  std::string current;
  for (int c = std::fgetc(cmdline); c != EOF; c = std::fgetc(cmdline)) {
    // A zero byte ends each argument, so an empty argument is kept too.
    if (c == 0) {
      argv.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(c));
    }
  }
  std::fclose(cmdline);
  if (argv.empty()) argv.emplace_back(self.data());
  std::vector<char*> raw;
  raw.reserve(argv.size() + 1);
  // These pointers reach into argv, which must stay unchanged until execv.
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  ::execv(self.data(), raw.data());
  return std::string("execv failed: ") + std::strerror(errno);
}

}  // namespace quorvel::shell
