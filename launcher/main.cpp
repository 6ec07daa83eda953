// vydagent: the launcher and service program of the agent.
#include "launcher/VYDMAIN.h"
#include "win/process.h"

int main(int argc, char** argv) {
  // Before anything is opened: a stream we were started without would be
  // taken by the first file or pipe we open, and handed on to the agent.
  win::OpenMissingStandardStreams();
  return VYDMAIN(argc, argv);
}
