/*
 * Walks namelist replies and spreads a long list of names over several rows. VYD_GetNamelistInfo
 * holds one reply in the caller's state and passes it to ParseNameList again and again until the
 * index comes back as 0, then drops it and takes the next. JoinNames decides how many names one
 * row takes. The state must be kept unchanged between calls, since request, reply and index
 * together mark the position.
 */
#include "requests/VYD_GetNamelistInfo.h"

#include <cstring>
#include <new>
#include <string>

#include "engine/DemandRequest.h"
#include "engine/DisplayNamelistDemandCmd.h"
#include "juv/ras1.h"
#include "requests/DemandInquiry.h"
#include "zbaccess/PCFFormat.h"
#include "zbaccess/PCFMessage.h"

RAS1_UNIT("VYD_GetNamelistInfo");

namespace {

constexpr std::int32_t kReplyTimeout = 60;
constexpr DemandInquiryTexts kTexts{124, "Executing display namelist command now.",
                                    "Finished executing display namelist command now."};

#define WIDTH(field) static_cast<int>(sizeof(field))

// Joins names from `first` on, single blanks between the trimmed names,
// while the text stays within `room`; gives the first name not taken.
std::int32_t JoinNames(const PCFMessageIterator& p, std::int32_t first, std::size_t room, std::string* text) {
  const std::int32_t count = p.Count();
  const std::int32_t width = p.StringLength();
  const char* items = p.String();
  // Returning the count means "nothing left over", so a list without usable names still ends after
  // one row.
  if (items == nullptr || count <= 0 || width <= 0) return count;
  std::int32_t j = first < 0 ? 0 : first;
  for (; j < count; ++j) {
    // The test uses the full item width plus a separator, before trimming, so the text cannot
    // outgrow the column. With 45 names of 48 characters and room 1024, 20 names make 979
    // characters; 979 + 49 is 1028, so the row stops and 20 is returned. The next rows take 20 and
    // 5.
    if (text->size() + static_cast<std::size_t>(width) + 1 > room) {
      // A name wider than the whole column would never fit: show it cut
      // rather than emit rows without names for ever.
      if (!text->empty()) break;
    }
    // Names lie side by side in items of equal width without terminators, so each is found by
    // multiplication and its padding trimmed by hand.
    const char* item = items + static_cast<std::size_t>(j) * static_cast<std::size_t>(width);
    std::size_t n = static_cast<std::size_t>(width);
    while (n > 0 && (item[n - 1] == ' ' || item[n - 1] == '\0')) --n;
    if (!text->empty()) text->push_back(' ');
    text->append(item, n);
    if (text->size() >= room) {
      text->resize(room);
      // The break skips the loop's own increment, so the name just taken is counted here;
      // otherwise the next row would show it again.
      ++j;
      break;
    }
  }
  return j;
}

}  // namespace

DemandRequest* MakeRequestNamelist(const char* name, const char* qmgr) {
  char manager[49];
  char object[49];
  CopyManagerName(manager, qmgr);
  CopyObjectName(object, name);
  if (RAS1_FLAGS() & RAS1_FLOW) RAS1_PRINTF("Processing NameList NameList=%s, qmgr=%s\n", object, manager);
  auto* command = new DisplayNamelistDemandCmd(object, kReplyTimeout);
  return RunDemandRequest(command, kTexts, DemandFailureRule::kChannel, object, manager);
}

void ParseNameList(PCFMessage* reply, const char*, vyd_qmnamels_row* row, std::int32_t* index) {
  Blank(row->namelist, WIDTH(row->namelist));
  NoTimestamp(row->nlaltdttm);
  Blank(row->nldesc, WIDTH(row->nldesc));
  row->nlcount = 0;
  Blank(row->nlnames, WIDTH(row->nlnames));
  Blank(row->unldesc, WIDTH(row->unldesc));
  char altered[2][13] = {"", ""};
  // Stays 0 unless names are left over, so a reply without a names parameter gives exactly one
  // row.
  std::int32_t next = 0;
  ForEachReplyParameter(reply, [&](const PCFMessageIterator& p) {
    switch (p.Parameter()) {
      case 2010: PutText(row->namelist, WIDTH(row->namelist), p); break;
      case 2009: PutText(row->nldesc, WIDTH(row->nldesc), p); break;
      case 2027: KeepText(altered[0], 12, p); break;
      case 2028: KeepText(altered[1], 8, p); break;
      case 19: PutInteger(&row->nlcount, p); break;
      case 2020: {
        // Only a string list has the item layout JoinNames relies on.
        if (p.Type() != pcf::kStringList) break;
        std::string text;
        const std::int32_t j = JoinNames(p, *index, sizeof row->nlnames, &text);
        next = j < p.Count() ? j : 0;
        // Copies without a terminator; the rest of the column keeps the blanks set above.
        std::memcpy(row->nlnames, text.data(), text.size());
        break;
      }
      default: {
        RAS1_PRINTF("Wrong parameter\n");
        break;
      }
    }
  });
  *index = next;
  PutDateTime(row->nlaltdttm, altered[0], altered[1]);
}

int VYD_GetNamelistInfo(vyd_qmnamels_row* row, VYD_NamelistState* state, const char* name, const char* qmgr) {
  // `name` and `qmgr` choose the namelists only here, when a walk starts; later calls go on with
  // the same request.
  if (state->request == nullptr) {
    state->request = MakeRequestNamelist(name, qmgr);
    if (state->request == nullptr) return 0;
  }
  if (state->reply == nullptr) {
    state->reply = NextAnsweredReply(state->request);
    // A new reply starts at its first name, whatever the index was before.
    state->index = 0;
  }
  if (state->reply == nullptr) {
    delete state->request;
    state->request = nullptr;
    state->index = 0;
    return 0;
  }
  ParseNameList(state->reply, name, row, &state->index);
  // Index 0 after parsing means every name was shown, so the next call fetches another reply. Any
  // other value keeps this one for a continuation row.
  if (state->index == 0) {
    delete state->reply;
    state->reply = nullptr;
  }
  return 1;
}
