#pragma once

// The console's screenshot programs against the loopback agent: the light theme for each
// test (the palette before it comes back after), and the pictures' paths in the
// screenshot folder.

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QString>

#include "screenshot_support.h"
#include "settings/theme_notifier.h"
#include "sync_agent_support.h"

namespace vardelo::testing {

class AgentScreenshotSuite : public AgentSuite {
public:
    void SetUp() override {
        AgentSuite::SetUp();
        saved_ = QApplication::palette();
        QApplication::setPalette(vardelo::buildTheme(false).palette());
    }
    void TearDown() override {
        AgentSuite::TearDown();
        QApplication::setPalette(saved_);
    }
    static QString path(const char* name) { return screenshotPath(QString::fromLatin1(name)); }

private:
    QPalette saved_;
};

}  // namespace vardelo::testing
