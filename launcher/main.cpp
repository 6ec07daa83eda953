// vydagent: the launcher and service program of the agent.
#include "launcher/VYDMAIN.h"

int main(int argc, char** argv) { return VYDMAIN(argc, argv); }
