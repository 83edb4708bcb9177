#pragma once

#include <gtest/gtest.h>

#include "support/HttpsServer.h"
#include "support/QtTestSupport.h"

namespace mivu::test {

// A test suite against one trusted and one untrusted HTTPS server on 127.0.0.1, started once for
// the suite and stopped after it; clients under test trust `certificates->authority()` only. Qt's
// application object is there, so that a suite can run Qt's event loop.
class HttpsServerSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ensureQtApplication();
        certificates = new TestCertificates();
        server = new HttpsServer(certificates->serverCertificate(), certificates->serverKey(),
                                 certificates->directory());
        untrusted = new HttpsServer(certificates->untrustedCertificate(),
                                    certificates->untrustedKey(), certificates->directory());
    }
    static void TearDownTestSuite() {
        delete untrusted;
        untrusted = nullptr;
        delete server;
        server = nullptr;
        delete certificates;
        certificates = nullptr;
    }

    static inline TestCertificates* certificates = nullptr;
    static inline HttpsServer* server = nullptr;
    // Its certificate names localhost too, but another authority signed it.
    static inline HttpsServer* untrusted = nullptr;
};

}  // namespace mivu::test
