#pragma once

#include <QByteArray>
#include <QString>
#include <ostream>

namespace vardelo::testing {

// A folder of this test program's own: LOCALAPPDATA, HOME and the XDG folders point into
// it from before main, so nothing the tests run touches the real user's folders.
QString testRoot();

// The one application object of the test program (a VardeloApplication).
void ensureApp();

QString readFile(const QString& path);

// Sets an environment variable for the rest of the test program.
void setEnv(const char* name, const QString& value);

}  // namespace vardelo::testing

// Readable QString values in failed expectations.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
