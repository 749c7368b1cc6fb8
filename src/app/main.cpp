/*
 * Forwards the command line to `run`, whose return value becomes the exit status.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { return quorvel::app::run(argc, argv); }
