/*
 * Program entry point, handing the command line to run.
 */
#include "lib/run.hpp"

int main(int argc, char** argv) { return quorvane::run(argc, argv); }
