#pragma once

#include "kaplet_client/kaplet_client.h"
#include "kaplet_fake_server.h"
#include "vardelo_testing/kaplet_loopback.hpp"
#include "vardelo_testing/request_errors.hpp"

#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <memory>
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
class KapletLoopbackTest : public vardelo_testing::KapletServerTest {
 public:
  static std::unique_ptr<kaplet_client::KapletClient> makeClient(const rest::ClientOptions& options = clientOptions()) {
    return std::make_unique<kaplet_client::KapletClient>(std::make_shared<rest::HttpClient>(options));
  }
};

using vardelo_testing::requestErrorOf;

// The MD5 checksum of a file body as the server stores it: lower-case hex.
inline std::string md5Hex(const QByteArray& data) {
  return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex().toStdString();
}
