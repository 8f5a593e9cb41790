/*
 * Gathers licence texts, groups them by package and shows them as a list beside a text view. The
 * page's constructor joins the registry's entries with those read from the system's files and
 * hands them to the model in one go. From then on control runs through the list: a change of the
 * current row calls select(), which fetches that row's texts from the model. The model has to be
 * set, and the signal connected, before the first row is made current, or the text view would
 * start empty.
 */
#include "screens/periphery/licence_page.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "logging/app_logger.h"
#include "ui_common/icons.h"

namespace vardelo {

// Walks a fixed table of packages and files and returns one entry for each file that opens, in
// table order.
std::vector<LicenceEntry> toolkitLicenceEntries() {
    // The system's own copyright files of the libraries and fonts the program runs on; one
    // that is not installed is left out.
    struct Source {
        const char* package;
        QString file;
    };
    std::vector<Source> sources = {
        {"Qt", QStringLiteral("/usr/share/doc/libqt6core6/copyright")},
        {"Qt WebEngine", QStringLiteral("/usr/share/doc/libqt6webenginecore6/copyright")},
        {"libzip", QStringLiteral("/usr/share/doc/libzip4/copyright")},
        {"nlohmann JSON", QStringLiteral("/usr/share/doc/nlohmann-json3-dev/copyright")},
        {"OpenSSL", QStringLiteral("/usr/share/doc/libssl3/copyright")},
        {"SQLite", QStringLiteral("/usr/share/doc/libsqlite3-0/copyright")},
        {"Material Icons",
         QStringLiteral("/usr/share/doc/fonts-material-design-icons-iconfont/copyright")},
        {"Material Design Icons",
         QStringLiteral("/usr/share/doc/fonts-materialdesignicons-webfont/copyright")},
    };
    // The first candidate font that exists decides where the licence is looked for, namely a file
    // LICENSE in the font's own folder. The break keeps the package from being listed once for
    // each installed candidate.
    for (const QString& font : ui::iconFontCandidates(ui::IconSet::MaterialSymbols)) {
        if (QFileInfo::exists(font)) {
            sources.push_back(
                {"Material Symbols", QFileInfo(font).absolutePath() + QStringLiteral("/LICENSE")});
            break;
        }
    }
    std::vector<LicenceEntry> entries;
    for (const Source& source : sources) {
        QFile file(source.file);
        // A file that exists but cannot be read is passed over in the same way as a missing one,
        // without a log entry.
        if (!file.open(QIODevice::ReadOnly)) continue;
        entries.push_back(
            LicenceEntry{{QString::fromLatin1(source.package)}, QString::fromUtf8(file.readAll())});
    }
    return entries;
}

LicencePackagesModel::LicencePackagesModel(QObject* parent) : QAbstractListModel(parent) {}

// Turns entries that name several packages into packages that hold several texts. For example,
// entries {A, B} with text t1 and {A} with text t2 give A with t1, t2 and B with t1. The linear
// search keeps the packages in order of first appearance.
void LicencePackagesModel::setEntries(const std::vector<LicenceEntry>& entries) {
    // The packages may change only between the begin and end calls, so that attached views drop
    // their old indexes.
    beginResetModel();
    packages_.clear();
    for (const LicenceEntry& entry : entries) {
        for (const QString& name : entry.packages) {
            auto it = std::find_if(packages_.begin(), packages_.end(),
                                   [&](const Package& p) { return p.name == name; });
            if (it == packages_.end()) {
                packages_.push_back({name, {}});
                // push_back may move the vector's storage and invalidate the iterator, so it is
                // taken again.
                it = packages_.end() - 1;
            }
            it->texts << entry.text;
        }
    }
    endResetModel();
}

int LicencePackagesModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(packages_.size());
}

QVariant LicencePackagesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Package& package = packages_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole: {
            // A package is created together with its first text, so n is at least 1. One text
            // gives "1 license", three give "3 licenses", on a second line below the name.
            const qsizetype n = package.texts.size();
            return package.name + QLatin1Char('\n') +
                   (n == 1 ? QStringLiteral("1 license") : QStringLiteral("%1 licenses").arg(n));
        }
        case LicenceTextsRole:
            return package.texts;
        default:
            return {};
    }
}

QStringList LicencePackagesModel::packages() const {
    QStringList names;
    for (const Package& p : packages_) names << p.name;
    return names;
}

QStringList LicencePackagesModel::texts(int row) const {
    // Row -1, which an invalid current index yields, gives an empty list just like a row past the
    // end.
    if (row < 0 || row >= rowCount()) return {};
    return packages_[static_cast<std::size_t>(row)].texts;
}

LicencePage::LicencePage(const LicencePageInfo& info, const LicenceRegistry& registry,
                         QWidget* parent)
    : QWidget(parent), model_(new LicencePackagesModel(this)) {
    setObjectName(QStringLiteral("licencePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("licencePageIcon"));
    icon->setFixedSize(18, 18);
    // The aspect ratio is kept, so an icon that is not square fills the label in one direction
    // only.
    icon->setPixmap(
        QPixmap(info.iconAsset).scaled(18, 18, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    top->addWidget(icon, 0, Qt::AlignTop);
    header_ = new QLabel(info.applicationName + QLatin1Char('\n') + info.version +
                             QLatin1Char('\n') + info.legalNotice,
                         this);
    header_->setObjectName(QStringLiteral("licencePageHeader"));
    header_->setTextFormat(Qt::PlainText);
    top->addWidget(header_, 1);
    layout->addLayout(top);

    auto* panes = new QHBoxLayout;
    panes->setSpacing(8);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("licencePackages"));
    list_->setModel(model_);
    list_->setFixedWidth(240);
    list_->setSpacing(2);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    panes->addWidget(list_);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("licenceText"));
    text_->setReadOnly(true);
    // Licence texts bring their own line breaks.
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    panes->addWidget(text_, 1);
    layout->addLayout(panes, 1);

    // If a source throws, setEntries() is not reached: the list stays empty, no row is selected
    // below, and the failure text therefore stays in the view. The toolkit's entries are not shown
    // either in that case.
    try {
        std::vector<LicenceEntry> entries = registry.entries();
        // The temporary vector lives until the loop ends, so its entries can be moved out instead
        // of copied.
        for (LicenceEntry& own : toolkitLicenceEntries()) entries.push_back(std::move(own));
        model_->setEntries(entries);
    } catch (const std::exception& e) {
        logger().e(QString::fromUtf8(e.what()));
        text_->setPlainText(kFailure);
    }
    // setModel() gives the view a new selection model, so this connection has to come after it.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { select(current.row()); });
    // Making the first row current fires the connection above and so fills the text view.
    if (model_->rowCount() > 0) list_->setCurrentIndex(model_->index(0));
}

// Several texts are separated by a rule of 40 line characters with a blank line on either side; a
// single text gets no rule. A row out of range clears the view.
void LicencePage::select(int row) {
    text_->setPlainText(model_->texts(row).join(
        QStringLiteral("\n\n") + QString(40, QChar(0x2500)) + QStringLiteral("\n\n")));
}

}  // namespace vardelo
