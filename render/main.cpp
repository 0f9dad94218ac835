/*
 * Passes the process arguments to HelperMain and returns its exit code.
 */
#include "helper_main.h"

int main(int argc, char** argv) { return HelperMain(argc, argv); }
