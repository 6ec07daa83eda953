/*
 * Passes two configuration values on to ConfigFacts.
 */
#include "config/ConfigFactsPublish.h"

#include "config/GOZBaseContainer.h"
#include "foundation/ConfigFacts.h"

void PublishConfigFacts(const GOZBaseContainer& container) {
  const GOZCISetManager* first = container.FirstManager();
  // No manager, or an iRemote other than 1, publishes false.
  ConfigFacts::SetFirstManagerRemote(first != nullptr && first->iRemote == 1);
  ConfigFacts::SetAgentName(container.szAgentName);
}
