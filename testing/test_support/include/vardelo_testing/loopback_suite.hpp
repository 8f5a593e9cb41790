#pragma once
// One loopback peer (a fake server started as a child process) per test suite, reset
// before every test.
#include <gtest/gtest.h>

#include <memory>

namespace vardelo_testing {

// Fake: start(), reset(); started once per suite, ended after its last test.
template <class Fake>
class LoopbackSuite : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        peer_ = std::make_unique<Fake>();
        peer_->start();
    }
    static void TearDownTestSuite() { peer_.reset(); }
    void SetUp() override { peer_->reset(); }

  protected:
    static Fake& peer() { return *peer_; }

  private:
    inline static std::unique_ptr<Fake> peer_;
};

}  // namespace vardelo_testing
