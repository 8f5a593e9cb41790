#pragma once

#include <QByteArray>
#include <memory>

namespace vardelo {

// The one MD5 of the transfers (OpenSSL's), fed piece by piece. Not thread-safe: one
// feeding thread at a time.
class Md5Digest {
  public:
    // Throws std::runtime_error when MD5 is not available.
    Md5Digest();
    ~Md5Digest();
    Md5Digest(const Md5Digest&) = delete;
    Md5Digest& operator=(const Md5Digest&) = delete;

    void add(const char* data, qsizetype size);
    // The digest of everything added; throws std::runtime_error when a step failed. Once.
    QByteArray result();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
    bool failed_ = false;
};

}  // namespace vardelo
