#pragma once

#include "kaplet_client/kaplet_client.h"
#include "kaplet_fake_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

// The seeded data of the loopback server.
namespace seeded {
inline const QString kResource = "5e7c1a00-0000-4000-8000-000000000001";
inline const QString kBucket = "5e7c1a00-0000-4000-8000-000000000002";
inline const QString kSchema = "5e7c1a00-0000-4000-8000-000000000003";
inline const QString kPhysics = "5e7c1a00-0000-4000-8000-000000000010";
inline const QString kArchive = "5e7c1a00-0000-4000-8000-000000000011";
inline const QString kDataset1 = "5e7c1a00-0000-4000-8000-000000000101";
inline const QString kDataset2 = "5e7c1a00-0000-4000-8000-000000000102";
inline const QString kFile1 = "5e7c1a00-0000-4000-8000-000000000201";
inline const QString kAliceToken = "5e7c1a00-0000-4000-8000-000000000301";
inline const QByteArray kFile1Content = "hello from the loopback Kaplet server\n";
}  // namespace seeded

// One loopback Kaplet server per test suite, reset before every test; each test gets a
// fresh client over a fresh HTTP client.
class KapletLoopbackTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    server_ = std::make_unique<fakes::KapletFakeServer>();
    server_->start();
  }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override { server_->reset(); }

  static fakes::KapletFakeServer& server() { return *server_; }

  // The session's settings: connect time-out 20 s, receive time-out 30 s.
  static rest::ClientOptions clientOptions() {
    rest::ClientOptions o;
    o.baseUrl = server_->baseUrl();
    o.connectTimeout = rest::Milliseconds(20000);
    o.receiveTimeout = rest::Milliseconds(30000);
    return o;
  }
  static std::unique_ptr<kaplet_client::KapletClient> makeClient(const rest::ClientOptions& options = clientOptions()) {
    return std::make_unique<kaplet_client::KapletClient>(std::make_shared<rest::HttpClient>(options));
  }

  static fakes::LoggedRequest lastRequest() {
    auto all = server_->requests();
    if (all.empty()) throw std::runtime_error("no request reached the server");
    return all.back();
  }

  inline static std::unique_ptr<fakes::KapletFakeServer> server_;
};

// The RequestError that a future failed with; throws when it finished otherwise.
template <class T>
rest::RequestError requestErrorOf(const rest::Future<T>& future, int timeoutMs = 10000) {
  if (!future.wait(timeoutMs)) throw std::runtime_error("the request did not finish in time");
  auto error = rest::asRequestError(future.error());
  if (!error)
    throw std::runtime_error(future.hasError() ? "failed with another error: " + rest::errorText(future.error()).toStdString()
                                               : "the request succeeded");
  return *error;
}
