// Numbered messages of the configuration code, through the process-wide Log
// to standard output. Nothing is written while no Log exists.
#pragma once

void ConfigLogMessage(int number, ...);
