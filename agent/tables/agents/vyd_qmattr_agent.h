// QMATTR: one long attribute value of a topic or a subscription, cut into
// rows of 128 characters. The first row of a value carries its attribute
// code (1 topic string, 2 subscription name, 3 and 4 the subscription's
// other long texts), the rows that continue it carry 0.
#pragma once

#include <cstdint>

#include "tables/common/PubSubTableCommon.h"
#include "tables/gen/vyd_qmattr.h"

class VYD_Originnode_Data;

class vyd_qmattr_agent : public vyd_qmattr_base {
 public:
  vyd_qmattr_agent(RequestDetail* request, ContextInfo* context, TableManager* manager);
  ~vyd_qmattr_agent() override;
  void TakeSample() override;

  // Adds the rows of one value (terminated; null adds none) on `row`, whose
  // other columns the caller has set: one per started 128 bytes, and one
  // blank row for an empty value.
  void fitIntoColumn(const char* value, vyd_qmattr_row& row, std::int32_t code);

 private:
  void TakeSampleConstructor();  // reads the request once
  void TakeSampleDestructor();
  void SampleTopic(vyd_qmattr_row& row);
  void SampleSubscription(vyd_qmattr_row& row);
  // fitIntoColumn for a value in the queue manager's code page (a reply's
  // text, or a topic string cached from one): its UTF-8 form is what the
  // column shows.
  void fitManagerText(const char* value, vyd_qmattr_row& row, std::int32_t code);

  VYD_Originnode_Data* origin_ = nullptr;  // not owned; null: no rows
  std::int32_t attrType_ = 0;              // 1 topic, 2 subscription
  PubSubTextFilter<48> ownerId_;           // topic id or subscription id
  PubSubTextFilter<48> topicName_;
  TopicStringFilter topic_;
};
