// A test that opens the toolkit and fetches objects from it: what it
// fetched is released and the toolkit closed when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JqtObj.h"
#include "JqtToolkit.h"
#include "fyrccl.h"
#include "test_support.h"

namespace fyrtest {

class HeldObjectsTest : public ::testing::Test {
  protected:
    void TearDown() override { Close(); }
    // Releases every object Get fetched and closes the toolkit.
    void Close() {
        for (JqtObj* o : held_) fyrccl::locked::JqtReleaseObject(o);
        held_.clear();
        fyrccl::JqtCloseToolkit();
    }
    // The object of that name (made of class cls when there is none yet),
    // held until Close; null when there is none.
    JqtObj* Get(const std::string& name, const char* cls = nullptr) {
        JqtObj* o = ::JqtGetObject(name.c_str(), cls);
        if (o != nullptr) held_.push_back(o);
        return o;
    }
    // A property's value, or "(none)".
    std::string Prop(JqtObj* o, const char* name) {
        char* v = ::JqtGetObjProp(o, name, nullptr);
        std::string out = v ? v : "(none)";
        ::YelMemoryFree(v);
        return out;
    }
    TempDir dir_;
    std::vector<JqtObj*> held_;
};

}  // namespace fyrtest
