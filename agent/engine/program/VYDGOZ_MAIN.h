// The body of the agent: builds the process-wide objects, reads the command
// file, chooses the queue manager to monitor, starts the collection,
// error-log and topic-string threads, registers with the framework and runs
// its main loop until shutdown; then stops the threads and deletes what it
// made.
#ifndef ENGINE_PROGRAM_VYDGOZ_MAIN_H
#define ENGINE_PROGRAM_VYDGOZ_MAIN_H

struct AgentThreadContext;

// Runs on the agent thread. argv[1] is the command file, or "-n" (any case)
// with an optional queue-manager name in argv[2]; argc below 2: neither.
// Posts context->startedEvent on every path (ok flag 1 once the monitored
// queue manager exists, else 0). Returns vogmain's result, or -1 when no
// queue manager could be chosen or the threads failed to start cleanly.
int VYDGOZ_MAIN(AgentThreadContext* context, int argc, char** argv);

// The framework's agent loader: names the product, sets the affinities and
// registers the seven tables this build offers. Returns 0.
int LoadAgents();

#endif  // ENGINE_PROGRAM_VYDGOZ_MAIN_H
