#pragma once

// The program's licence dialog and the dialog of all licences of the packages and native
// libraries it uses.

#include <QString>
#include <QWidget>
#include <functional>

class QStackedLayout;

namespace vardelo {

class LicenceRegistry;
class TitledDialog;

// The program's own licence text, the asset "LICENSE"; throws when it cannot be read.
QString readLicenceAsset();

// The licence dialog's body: a progress indicator while the text loads, then the text
// (scrollable, at most 800 pixels wide) or "Sorry, something went wrong.".
class LicenseContent : public QWidget {
    Q_OBJECT
  public:
    enum class Phase { loading, failed, loaded };
    using Loader = std::function<QString()>;
    static constexpr int kMaxWidth = 800;
    static inline const QString kFailure = QStringLiteral("Sorry, something went wrong.");

    // Empty loader: readLicenceAsset. The text is read on the next turn of the event loop.
    explicit LicenseContent(Loader loader = {}, QWidget* parent = nullptr);
    Phase phase() const { return phase_; }
    QString text() const { return text_; }

  signals:
    void phaseChanged(Phase phase);

  private:
    void load();

    Loader loader_;
    QStackedLayout* stack_;
    Phase phase_ = Phase::loading;
    QString text_;
};

// Title "vardelo license"; actions "Show all licenses of used packages" (the dialog of all
// licences above this one, over licences, which outlives it) and "Close".
TitledDialog* showLicenseDialog(QWidget* from, const LicenceRegistry& licences,
                                LicenseContent::Loader loader = {});
// Title "vardelo license", the licence page over the licence registry at 800 by 800, one
// action "Close".
TitledDialog* showAllLicenseDialog(QWidget* from, const LicenceRegistry& licences);

}  // namespace vardelo
