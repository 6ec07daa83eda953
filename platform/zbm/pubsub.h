// Publish/subscribe of the in-process queue manager: subscriptions made on a
// connection, publications on topic strings, delivered as messages to the
// subscribers' queues. Topic objects come from DefineObject (kind Topic,
// attribute 2094 their topic string) or the definitions file.
//
// Topic strings are split into levels at '/'. A subscription's topic string
// may use '#' (any number of levels) and '+' (one level) as whole levels;
// inside a level they are ordinary characters.
// Results are reason codes as in control.h.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "zbm/zbm_records.h"

namespace zbm {

struct SubscriptionSpec {
  std::string name;             // unique per queue manager; required
  std::string topicObject;      // its topic string is put in front of topicString
  std::string topicString;      // joined to the object's with '/'
  std::string destination;      // local queue the publications go to, or an alias of one; required
  std::string destinationQmgr;  // empty: this queue manager
  // Empty, or a comparison of one message property: "name = 'value'" or
  // "name <> 'value'" ('' in the literal for a quote). A publication
  // without the property is selected by neither.
  std::string selector;
  std::string userData;
  bool durable = true;          // false: ends with its connection
  int32_t expiry = -1;          // tenths of a second; -1 unlimited
};

// Makes a subscription on the connection, which becomes its active
// connection; its user is the connection's. *subscriptionId (when given)
// receives its 24-byte id. 2018 bad connection, 2085 unknown topic object,
// 2085 a destination that is no local queue nor an alias of one (a model, a
// remote definition, a cluster queue, an alias of a missing queue), 2432 the
// name is taken, 2459 a selector that cannot be read, 2425 no topic at all or
// one longer than 10240 characters.
int32_t Subscribe(ZBHCONN hconn, const SubscriptionSpec& spec, std::string* subscriptionId = nullptr);
// Closes the connection's subscription: a non-durable one ends, a durable one
// stays without active connection unless `remove`. 2428 not found.
int32_t CloseSubscription(ZBHCONN hconn, const std::string& name, bool remove = false);
// Publishes `data` (format "ZBSTR") on the topic string (the topic object's,
// when given, in front). Each matching subscription whose selector the
// properties satisfy gets one message on its destination, its correlation id
// the subscription id; *delivered receives their number. 2018 bad
// connection, 2085 unknown topic object, 2425 no topic, a wildcard level or
// more than 10240 characters, 2086 publication disabled on the topic.
int32_t Publish(ZBHCONN hconn, const std::string& topicObject, const std::string& topicString,
                const std::string& data, const std::map<std::string, std::string>& properties = {},
                int32_t* delivered = nullptr);
// A durable administrative subscription, as the definitions file makes them
// (no connection; the user is the process's).
int32_t DefineSubscription(const std::string& qmgr, const SubscriptionSpec& spec);
// Test aid: the counts a long-running queue manager has reached, set as the
// raw 32-bit fields it keeps (past 2^31 they read negative): the messages
// the subscription has had delivered, and the publications of every
// connection that published on its exact topic string. Later deliveries
// and publications count on from there. 2428 no such subscription.
int32_t SetDeliveryCounts(const std::string& qmgr, const std::string& subscription, uint32_t messages,
                          uint32_t publications);

}  // namespace zbm
