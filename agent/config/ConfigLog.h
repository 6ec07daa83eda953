// Numbered messages of the configuration code, through the process-wide Log
// to standard output. Nothing is written while no Log exists.
#pragma once

void ConfigLogMessage(int number, ...);

// While a ConfigLogQuiet lives, this thread's configuration messages are not
// written: a read of the command file made only to learn something from it
// (the launcher's remote check) leaves the messages to the agent's own read.
class ConfigLogQuiet {
 public:
  ConfigLogQuiet();
  ~ConfigLogQuiet();
  ConfigLogQuiet(const ConfigLogQuiet&) = delete;
  ConfigLogQuiet& operator=(const ConfigLogQuiet&) = delete;

 private:
  bool was_;
};
