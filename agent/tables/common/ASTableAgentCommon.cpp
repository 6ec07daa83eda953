/*
 * Gives the table agents the keys they may narrow an inquiry by. Int and Text register columns and
 * set each field to its default at once, so they must run before Walk, and their fields must
 * outlive it. Walk reads the request's filter once, copies values that pass the narrowing check,
 * and afterwards restores the default of columns that proved unusable.
 */
#include "tables/common/ASTableAgentCommon.h"

#include <cstring>

#include "engine/collection/GOZZBManagerResource.h"
#include "foundation/PZLock.h"
#include "juv/ras1.h"
#include "engine/VYD_Originnode_Data.h"
#include "tables/common/TableAgentCommon.h"

RAS1_UNIT("vyd_as_agent");

void ASFilterWalk::Int(const char* column, std::int32_t* field, std::int32_t reset, const char* traceFormat) {
  // With all three entries in use the call does nothing, so *field keeps whatever the caller had
  // in it.
  if (used_ >= kMaxEntries) return;
  Entry& e = entries_[used_++];
  e.column = column;
  e.intField = field;
  e.reset = reset;
  e.traceFormat = traceFormat;
  *field = reset;
}

void ASFilterWalk::Text(const char* column, char* field, std::size_t fieldSize, int maxChars,
                        const char* traceFormat) {
  if (used_ >= kMaxEntries || fieldSize == 0) return;
  Entry& e = entries_[used_++];
  e.column = column;
  e.textField = field;
  e.fieldSize = fieldSize;
  e.maxChars = maxChars;
  e.traceFormat = traceFormat;
  field[0] = '\0';
}

void ASFilterWalk::Walk(wygoz& object) {
  const bool detail = (RAS1_FLAGS() & RAS1_DETAIL) != 0;
  const FilterGroups groups(object);
  FLT1_FILTERINFO* info = nullptr;
  while (object.GetFilterInfo(&info) == 0) {
    if (info == nullptr || info->attributeName == nullptr) continue;
    if (detail) RAS1_PRINTF("columnName is [%s]", info->attributeName);
    for (int i = 0; i < used_; ++i) {
      Entry& e = entries_[i];
      if (std::strcmp(info->attributeName, e.column) != 0) continue;
      // A condition that does not bind every row is the framework filter's
      // alone; only one that does gives the key.
      if (e.narrowing.Note(groups, info)) {
        // A null or too short integer value spoils the entry for the whole walk, even if another
        // condition on the column is whole.
        if (e.intField == nullptr)
          CopyFilterValue(e.textField, e.fieldSize, info, e.maxChars);
        else if (info->value != nullptr && info->valueLength >= 4)
          std::memcpy(e.intField, info->value, sizeof(std::int32_t));
        else
          e.usable = false;
      }
      // The first entry with the name takes the condition, so a column registered twice would fill
      // only its first field.
      break;
    }
  }
  for (int i = 0; i < used_; ++i) {
    Entry& e = entries_[i];
    // Decided after the whole filter is read, because a later condition can spoil a value already
    // copied.
    if (!e.usable || !e.narrowing.Usable()) {
      if (e.intField != nullptr) *e.intField = e.reset;
      if (e.textField != nullptr) e.textField[0] = '\0';
    }
    if (e.narrowing.Count() == 0 || !detail || e.traceFormat == nullptr) continue;
    if (e.intField != nullptr)
      RAS1_PRINTF(e.traceFormat, *e.intField);
    else
      RAS1_PRINTF(e.traceFormat, e.textField);
  }
}

GOZZBManagerResource* ASMonitoredResource() { return g_GOZZBManagerResource; }

bool ASHistoricalRequest(wygoz& object) {
  const char* situation = object.SituationName();
  if (situation == nullptr) return false;
  if (RAS1_FLAGS() & RAS1_DETAIL) RAS1_PRINTF("Situation name is :[%s]", situation);
  return IsHistoricalCollection(situation);
}

