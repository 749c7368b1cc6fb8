#pragma once

namespace quorvel::app {

// The program: returns the process exit code.
int run(int argc, char** argv);

}  // namespace quorvel::app
