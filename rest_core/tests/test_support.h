#pragma once

#include "kaplet_fake_server.h"
#include "rest/rest.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

// One loopback Kaplet server per test suite, reset before every test.
class LoopbackTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    server_ = std::make_unique<fakes::KapletFakeServer>();
    server_->start();
  }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override { server_->reset(); }

  static fakes::KapletFakeServer& server() { return *server_; }

  static rest::ClientOptions clientOptions() {
    rest::ClientOptions o;
    o.baseUrl = server_->baseUrl();
    o.connectTimeout = rest::Milliseconds(20000);
    o.receiveTimeout = rest::Milliseconds(30000);
    return o;
  }

  // The requests the server received, without the test-control ones.
  static std::vector<fakes::LoggedRequest> received() { return server_->requests(); }
  static fakes::LoggedRequest lastRequest() {
    auto all = received();
    if (all.empty()) throw std::runtime_error("no request reached the server");
    return all.back();
  }

  inline static std::unique_ptr<fakes::KapletFakeServer> server_;
};

// The RequestError that a future failed with; fails the test when it finished otherwise.
template <class T>
rest::RequestError requestErrorOf(const rest::Future<T>& future, int timeoutMs = 10000) {
  if (!future.wait(timeoutMs)) throw std::runtime_error("the request did not finish in time");
  auto error = rest::asRequestError(future.error());
  if (!error) throw std::runtime_error(future.hasError() ? "failed with another error: " + rest::errorText(future.error()).toStdString()
                                                         : "the request succeeded");
  return *error;
}
