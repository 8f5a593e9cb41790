// Network clients need a Qt application object for their event loop; test programs that
// link this get one for the whole run.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cerrno>

namespace {
class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc_, argv_);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

  private:
    int argc_ = 1;
    char* argv_[2] = {program_invocation_short_name, nullptr};
    QCoreApplication* app_ = nullptr;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
}  // namespace
