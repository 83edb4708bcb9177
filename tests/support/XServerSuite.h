#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/XServer.h"

namespace mivu::test {

// A test suite on one private X server, started before the suite's first test and stopped after
// its last, so that the tests pay for one start-up. `Suite::serverOptions()` says which server.
// When it does not start, the suite's set-up fails with the reason; each test's SetUp should then
// stop at ASSERT_TRUE(server_).
template <class Suite>
class XServerSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string why;
        server_ = XServer::start(Suite::serverOptions(), &why).release();
        ASSERT_TRUE(server_) << why;
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    static inline XServer* server_ = nullptr;
};

}  // namespace mivu::test
