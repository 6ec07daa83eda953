#include "history/GOZStats.h"

#include <cstdio>
#include <cstring>

#include "engine/MonitoredResource.h"
#include "history/GOZStatsSettings.h"

GOZStats::GOZStats(MonitoredResource& resource, const GOZStatsSettings& settings)
    : settings_(settings), lastSampleTime_(settings.Now()), name_{} {
  resource.CurrentSample().ResourceName(name_, sizeof name_);
}

GOZStats::GOZStats(const char* name, const GOZStatsSettings& settings)
    : settings_(settings), lastSampleTime_(settings.Now()), name_{} {
  SetName(name);
}

void GOZStats::SetName(const char* name) {
  std::snprintf(name_, sizeof name_, "%s", name != nullptr ? name : "");
  std::size_t n = std::strlen(name_);
  while (n > 0 && name_[n - 1] == ' ') name_[--n] = '\0';
}

GOZStats::~GOZStats() = default;

bool GOZStats::operator==(const GOZStats& other) const { return std::strcmp(name_, other.name_) == 0; }

bool GOZStats::operator<(const GOZStats& other) const { return std::strcmp(name_, other.name_) < 0; }

void GOZStats::SetStopped() {}

bool GOZStats::IsVirtualResource() const { return false; }

void GOZStats::AppendSample(GOZSTHSample* sample) {
  if (sample != nullptr) samples_.emplace_back(sample);
}

void GOZStats::RemoveOldestSample() {
  if (!samples_.empty()) samples_.pop_front();
}
