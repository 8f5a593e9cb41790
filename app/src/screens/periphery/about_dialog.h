#pragma once

// The about dialog of the title bar's menu: the chosen server, the running version and the
// way to the release notes and the licences.

#include <QString>
#include <QWidget>

namespace vardelo {

class LicenceRegistry;
class TitledDialog;

namespace about {

// "You are currently connected to server: <name>." ("null" while none is chosen).
QString serverText();
// "The current version of vardelo is:", nine blanks, four tabs, the version and " .".
QString versionLine();
// The release notes page on the maker's documentation host.
QString releaseNotesUrl();

// The about dialog's body (at most 600 pixels wide, scrollable). Named like the bug
// report's body in the menu's vocabulary; kept apart by this namespace.
class BugDialogContent : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMaxWidth = 600;
    static inline const QString kReleasesButton = QStringLiteral("View all vardelo Releases");
    explicit BugDialogContent(QWidget* parent = nullptr);
};

}  // namespace about

// Title "About your vardelo"; actions "Close" and "Show License" (the licence dialog above
// this one, over the licence texts). Shown without blocking and answered.
TitledDialog* showAboutDialog(QWidget* from, const LicenceRegistry& licences);

}  // namespace vardelo
