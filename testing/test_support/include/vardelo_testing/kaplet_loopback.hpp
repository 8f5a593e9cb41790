#pragma once
// One loopback Kaplet server per test suite, reset before every test (target
// vardelo_rest_test_support).
#include "kaplet_fake_server.h"
#include "rest/rest.h"
#include "vardelo_testing/loopback_suite.hpp"

#include <stdexcept>
#include <vector>

namespace vardelo_testing {

class KapletServerTest : public LoopbackSuite<fakes::KapletFakeServer> {
  public:
    static fakes::KapletFakeServer& server() { return peer(); }

    // The session's settings: connect time-out 20 s, receive time-out 30 s.
    static rest::ClientOptions clientOptions() {
        rest::ClientOptions o;
        o.baseUrl = server().baseUrl();
        o.connectTimeout = rest::Milliseconds(20000);
        o.receiveTimeout = rest::Milliseconds(30000);
        return o;
    }

    // The requests the server received, without the test-control ones.
    static std::vector<fakes::LoggedRequest> received() { return server().requests(); }
    static fakes::LoggedRequest lastRequest() {
        auto all = received();
        if (all.empty()) throw std::runtime_error("no request reached the server");
        return all.back();
    }
};

}  // namespace vardelo_testing
