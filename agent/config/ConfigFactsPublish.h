// Hands the facts the foundation reads (first manager's REMOTE flag, agent
// NAME) from the configuration to ConfigFacts.
#pragma once

class GOZBaseContainer;

void PublishConfigFacts(const GOZBaseContainer& container);
