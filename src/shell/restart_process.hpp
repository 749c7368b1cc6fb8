#pragma once
// Starting this program again in place of the running process: the same executable (the file
// /proc/self/exe points to, so a program moved or replaced since start still restarts itself)
// with the same arguments.
#include <string>

namespace quorvel::shell {

// Replaces the process image; returns only when that failed, with the reason. Whatever the
// caller must save or flush has to be done before.
std::string restart_current_process();

}  // namespace quorvel::shell
