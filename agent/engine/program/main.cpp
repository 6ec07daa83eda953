// vydlocal: the agent program.
#include "engine/program/VYDMain.h"

int main(int argc, char** argv) { return VYDMain(argc, argv); }
