// What the test programs against one private slapd share: the server, made
// before the program's first case and stopped after its last, and a case
// with a session of its own on it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "session/LDAP.h"
#include "slapd_fixture.h"

namespace testslapd {

// The program's server; null before it is made and after it stopped.
inline Slapd*& SharedSlapd() {
  static Slapd* server = nullptr;
  return server;
}

// Has `make` start the program's server before its first case; it is
// stopped after the last. Called once, at static initialisation.
inline bool ShareSlapd(std::function<Slapd*()> make) {
  class Env : public testing::Environment {
   public:
    explicit Env(std::function<Slapd*()> make) : make_(std::move(make)) {}
    void SetUp() override { SharedSlapd() = make_(); }
    void TearDown() override {
      delete SharedSlapd();
      SharedSlapd() = nullptr;
    }

   private:
    std::function<Slapd*()> make_;
  };
  testing::AddGlobalTestEnvironment(new Env(std::move(make)));
  return true;
}

// A case with its own session on the shared server, unbound at its end.
class SlapdSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SharedSlapd() && SharedSlapd()->ok()) << "slapd did not start";
    ld = ldap_init(SharedSlapd()->host().c_str(), 0);
    ASSERT_NE(ld, nullptr);
  }
  void TearDown() override {
    if (ld) ldap_unbind(ld);
  }
  LDAP* ld = nullptr;
};

}  // namespace testslapd
