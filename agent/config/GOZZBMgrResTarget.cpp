/*
 * Passes one manager's configuration to the monitored resource through its interface. Settings and
 * access rules go first, then queue masks, channel masks and finally the configuration facts. The
 * manager's definitions are added ahead of the default group's, so the resource receives both
 * lists.
 */
#include "config/GOZZBMgrResTarget.h"

#include <cstring>

#include "config/ConfigFactsPublish.h"
#include "config/GOZBaseContainer.h"
#include "config/ParseSupport.h"

int populate_GOZZBMgrRes(int position, GOZZBMgrResTarget& resource) {
  GOZBaseContainer* c = pGOZBaseContainer;
  // With no managers, even position 0 ends here, before the resource is touched.
  if (c == nullptr || position < 0 ||
      static_cast<std::size_t>(position) >= c->managers.size())
    return 0;
  const GOZCISetManager& m = *c->managers[static_cast<std::size_t>(position)];
  const GOZCISetGroup& def = c->DefaultGroup();
  const GOZCISettings& s = m.settings;

  GOZZBMgrResSettings out;
  out.iAggrHist = s.iAggrHist;
  out.iEvents = s.iEvents;
  out.iMaxEvent = s.iMaxEvent;
  out.iMsgAccess = s.iMsgAccess;
  out.iRetainHist = s.iRetainHist;
  std::memcpy(out.szShortText, s.szShortText, sizeof out.szShortText);
  out.iCommand = s.iCommand;
  // The source size bounds this copy: 18 bytes go into the 20-byte field, whose last two stay
  // zero.
  std::memcpy(out.szActionAccount, s.szActionAccount, sizeof s.szActionAccount);
  std::memcpy(out.szActionAuthUsers, s.szActionAuthUsers, sizeof out.szActionAuthUsers);
  std::memcpy(out.szEventQ, s.szEventQ, sizeof out.szEventQ);
  std::memcpy(out.szEventCopyQ, s.szEventCopyQ, sizeof out.szEventCopyQ);
  // An interval of zero or less leaves the initial 0, so the resource keeps its own.
  if (c->iSampInt > 0) out.iSampleInterval = c->iSampInt;
  out.iAccountingInfo = s.iAccountingInfo;
  out.iStatisticsInfo = s.iStatisticsInfo;
  out.iRecentAccountingSamples = s.iRecentAccountingSamples;
  out.iRecentStatisticsSamples = s.iRecentStatisticsSamples;
  resource.ApplyConfigSettings(out, m.qaccess, def.qaccess);

  // One clear serves both lists; clearing again between the two copies would drop the manager's
  // masks.
  if (!m.queueDefs.empty() || !def.queueDefs.empty()) {
    resource.ClearQueueMasks();
    populate_CopyQueueMaskList(m.queueDefs, resource);
    populate_CopyQueueMaskList(def.queueDefs, resource);
  }
  if (!m.channelDefs.empty() || !def.channelDefs.empty()) {
    resource.ClearChannelMasks();
    populate_CopyChannelMaskList(m.channelDefs, resource);
    populate_CopyChannelMaskList(def.channelDefs, resource);
  }
  PublishConfigFacts(*c);
  return 1;
}

void populate_CopyQueueMaskList(const std::vector<GOZCISetQueue*>& list,
                                GOZZBMgrResTarget& resource) {
  for (const GOZCISetQueue* q : list) {
    // Each bit is tested separately: iDefTypes 5 (4 + 1) gives predefined and temporary dynamic,
    // but not permanent dynamic.
    resource.AddQueueMask(q->szQueueMask, (q->iDefTypes & GOZCISetQueue::kPredefined) != 0,
                          (q->iDefTypes & GOZCISetQueue::kPermDyn) != 0,
                          (q->iDefTypes & GOZCISetQueue::kTempDyn) != 0, q->iStatistics);
  }
}

void populate_CopyChannelMaskList(const std::vector<GOZCISetChannel*>& list,
                                  GOZZBMgrResTarget& resource) {
  for (const GOZCISetChannel* ch : list) resource.AddChannelMask(ch->szChannelMask);
}
