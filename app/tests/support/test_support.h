#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <ostream>

namespace vardelo::prefs {
class StorageService;
}

namespace vardelo::testing {

// A folder of this test program's own: LOCALAPPDATA, HOME and the XDG folders point into
// it from before main, so nothing the tests run touches the real user's folders.
QString testRoot();

// The one application object of the test program (a VardeloApplication).
void ensureApp();
// Points the user settings at the test program's preference store, as its first use does:
// start-up steps made by a test point them at a store of their own, gone with them.
prefs::StorageService& useProgramPreferences();

QString readFile(const QString& path);
// Today's application log in the program's log folder.
QString appLogText();

// Sets an environment variable for the rest of the test program.
void setEnv(const char* name, const QString& value);

// Another program on a loopback peer (the Kaplet server, the sync agent): a second HTTP
// client that changes records while a screen of ours holds them.
class OtherWriter {
public:
    // token: sent as the bearer when not empty.
    explicit OtherWriter(QString baseUrl, QString token = {});
    // Sends the request and waits for the answer; throws unless the peer took it.
    nlohmann::ordered_json send(const QByteArray& method, const QString& pathAndQuery,
                                const nlohmann::ordered_json& body = nullptr);

private:
    QString baseUrl_;
    QString token_;
};

}  // namespace vardelo::testing

namespace vardelo {
class TitledDialog;
}

namespace vardelo::testing {

// The shown "Discard changes?" question, or none.
TitledDialog* shownQuestion();

}  // namespace vardelo::testing

// Readable QString values in failed expectations.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
