#pragma once

// A test suite with the loopback Kaplet server of its own, started once for the suite.

#include <gtest/gtest.h>

#include "kaplet_fake_server.h"
#include "test_support.h"

namespace vardelo::testing {

class LoopbackSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ensureApp();
        server = new fakes::KapletFakeServer();
        server->start();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    static inline fakes::KapletFakeServer* server = nullptr;
};

}  // namespace vardelo::testing
