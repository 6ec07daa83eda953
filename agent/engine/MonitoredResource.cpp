/*
 * Gives monitored objects their default ordering and their freshness stamp. ApplySample records
 * the manager's cycle count with each reply, and the later tests judge the resource by that stamp
 * alone, never by the sample's content.
 */
#include "engine/MonitoredResource.h"

#include <cstring>

#include "engine/ZBManagerResource.h"

MonitoredResource::MonitoredResource(ZBManagerResource* manager) : cycleStamp_(0), manager_(manager) {}

MonitoredResource::~MonitoredResource() = default;

bool MonitoredResource::operator==(const MonitoredResource& other) const {
  if (std::strcmp(Name(), other.Name()) != 0) return false;
  // The left operand's SubType picks the rule: a probe with SubType 0 equals an element of the
  // same name with SubType 1, but not the other way round.
  return SubType() == 0 || SubType() == other.SubType();
}

bool MonitoredResource::operator<(const MonitoredResource& other) const {
  int order = std::strcmp(Name(), other.Name());
  if (order != 0 || SubType() == 0) return order < 0;
  return SubType() < other.SubType();
}

std::int32_t MonitoredResource::SubType() const { return 0; }

std::int32_t MonitoredResource::DefinitionType() const { return 0; }

int MonitoredResource::QueryValue() const { return 0; }

void MonitoredResource::ApplyStatusSample(Sample&) {}

void MonitoredResource::Hook() {}

void MonitoredResource::ApplySample(Sample& sample) {
  sample_ << sample;
  cycleStamp_ = manager_ != nullptr ? manager_->CycleCount() : 0;
}

int MonitoredResource::TestUpdated() const {
  return manager_ != nullptr && cycleStamp_ == manager_->CycleCount() ? 1 : 0;
}

int MonitoredResource::SeenInLatestPass() const {
  return manager_ != nullptr && manager_->SeenInLatestPass(cycleStamp_) ? 1 : 0;
}

void MonitoredResource::CarryStamp(std::int32_t previousCycle) {
  if (manager_ == nullptr) return;
  const std::int32_t now = manager_->CycleCount();
  // With previousCycle 7 and now 9, stamps 7 and 8 become 9 while 6 stays, so a resource last
  // found earlier is not revived.
  if (cycleStamp_ >= previousCycle && cycleStamp_ < now) cycleStamp_ = now;
}
