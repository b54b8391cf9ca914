/*
 * Hands the command line to run_main and returns its result.
 */
#include "app/lifecycle/entry.h"

int main(int argc, char** argv) { return folvin::app::run_main(argc, argv); }
