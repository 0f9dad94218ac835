#include "StartUp.h"

int main(int argc, char **argv) { return tarvikMain(argc, argv); }
