#pragma once

// Precompiled once for every test program of the application: what nearly all of them
// parse (GoogleTest, the JSON library, the Qt classes the shared test support and the
// session headers pull in). Only headers that almost every program needs belong here:
// loading the precompiled form costs a fifth of parsing it, whether a program uses it or not.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWidget>
