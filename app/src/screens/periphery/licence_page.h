#pragma once

// The program's own licence page over the licence registry: the program's name, version,
// icon and legal notice above the packages, each package's licence texts beside the list.

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "licences/licence_registry.h"

class QLabel;
class QListView;
class QPlainTextEdit;

namespace vardelo {

inline const QString kMakerLegalNotice = QStringLiteral("© 2026 Halvane. All rights reserved.");

// The licences of the toolkit, the other system libraries and the icon fonts, as the system
// ships them; each one that is not installed is left out.
std::vector<LicenceEntry> toolkitLicenceEntries();

// Packages in the order they first appear, each with its licence texts in order.
class LicencePackagesModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Roles { LicenceTextsRole = Qt::UserRole + 1 };
    explicit LicencePackagesModel(QObject* parent = nullptr);

    void setEntries(const std::vector<LicenceEntry>& entries);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    QStringList packages() const;
    QStringList texts(int row) const;

  private:
    struct Package {
        QString name;
        QStringList texts;
    };
    std::vector<Package> packages_;
};

struct LicencePageInfo {
    QString applicationName;
    QString version;
    QString iconAsset;
    QString legalNotice;
};

class LicencePage : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kFailure = QStringLiteral("Sorry, something went wrong.");
    // Reads the registry's sources now; a failing source is logged and shown.
    LicencePage(const LicencePageInfo& info, const LicenceRegistry& registry,
                QWidget* parent = nullptr);

    LicencePackagesModel* model() const { return model_; }
    QListView* packageList() const { return list_; }
    QPlainTextEdit* textView() const { return text_; }
    QLabel* header() const { return header_; }
    // Shows the package's texts.
    void select(int row);

  private:
    LicencePackagesModel* model_;
    QListView* list_;
    QPlainTextEdit* text_;
    QLabel* header_;
};

}  // namespace vardelo
