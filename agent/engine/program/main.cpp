// vydlocal: the agent program.
#include "engine/program/VYDMain.h"
#include "win/process.h"

int main(int argc, char** argv) {
  // Before anything is opened: a stream we were started without would be
  // taken by the first file or pipe we open.
  win::OpenMissingStandardStreams();
  return VYDMain(argc, argv);
}
