/*
 * The hooks around a sample and the sample itself only trace their entry, so asking for this table
 * gathers and adds nothing.
 */
#include "tables/agents/vyd_qmactlog_agent.h"

#include "juv/ras1.h"

RAS1_UNIT("vyd_qmactlog_agent");

void vyd_qmactlog_agent::TakeSampleConstructor() { RAS1_ENTRY("vyd_qmactlog_agent::TakeSampleConstructor"); }

void vyd_qmactlog_agent::TakeSampleDestructor() { RAS1_ENTRY("vyd_qmactlog_agent::TakeSampleDestructor"); }

// Rows arrive only through the push entry.
void vyd_qmactlog_agent::TakeSample() { RAS1_ENTRY("vyd_qmactlog_agent::TakeSample"); }
