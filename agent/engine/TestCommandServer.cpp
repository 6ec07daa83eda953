#include "engine/TestCommandServer.h"

TestCommandServer::TestCommandServer(int& timedOut, std::int32_t timeoutSeconds)
    : DisplayZBManagerCommand(nullptr, timeoutSeconds), timedOut_(timedOut) {}

TestCommandServer::~TestCommandServer() = default;

// No shutdown exception: the caller reads the flag instead.
void TestCommandServer::TimeoutProcessing() { timedOut_ = 1; }

// The reply only counts as received.
int TestCommandServer::ProcessSample(Sample*) { return 0; }
