#include "screens/links/app_links_widget.h"

#include <algorithm>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "core/futures.h"
#include "gateway/dataset_refresh.h"
#include "models/opened_datasets.h"
#include "platform/link_delivery.h"
#include "session/api_client.h"
#include "session/session_end.h"
#include "settings/globals.h"
#include "ui_common/plain_text.h"
#include "ui_common/snack_bar.h"
#include "utils/safe_paths.h"
#include "widgets/titled_dialog.h"

namespace vardelo {

namespace {

// The path segments of a link, as the link names them ("/dataset/x/" gives "dataset",
// "x" and an empty last segment).
QStringList pathSegments(const QUrl& url) {
    QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty()) return {};
    if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    return path.split(QLatin1Char('/'));
}

}  // namespace

AppLinksModel::AppLinksModel(std::function<OpenedDatasetsNotifier*()> opened, Deps deps)
    : opened_(std::move(opened)), deps_(std::move(deps)) {
    if (!deps_.lookup)
        deps_.lookup = [](std::string) { return rest::Future<DatasetDBPtr>::ready(nullptr); };
}

AppLinksModel::~AppLinksModel() {
    *alive_ = false;
}

void AppLinksModel::onUrireceived(const QString& link) {
    const QStringList segments = pathSegments(QUrl(link));
    if (segments.size() >= 2 && segments[0] == QLatin1String("dataset")) {
        openDataset(segments[1]);
        return;
    }
    if (deps_.showNoDatasetDialog) deps_.showNoDatasetDialog(kNotInterpreted + link);
}

rest::Future<rest::Unit> AppLinksModel::openDataset(QString uuid) {
    const std::shared_ptr<bool> alive = alive_;
    const std::function<void()> notFound = [this, uuid] {
        if (deps_.showNoDatasetDialog)
            deps_.showNoDatasetDialog(kNoDataset + uuid + QLatin1Char('.'));
    };
    // Only a UUID goes further: a link is outside input, and its text must not reach a
    // query or a server path.
    const std::optional<QString> dashed = dashedUuidText(uuid.toStdString());
    if (!dashed) {
        notFound();
        co_return rest::Unit{};
    }
    OpenedDatasetsNotifier* opened = opened_ ? opened_() : nullptr;
    if (opened) {
        if (const OpenedDatasetPtr tab = opened->getDatasetIfOpened(*dashed)) {
            opened->setCurrentViewDataset(tab);
            if (deps_.opened) deps_.opened(QString::fromStdString(tab->dataset()->name));
            co_return rest::Unit{};
        }
    }
    const DatasetDBPtr found = co_await deps_.lookup(dashed->toStdString());
    if (!*alive) co_return rest::Unit{};
    if (!found) {
        notFound();
        co_return rest::Unit{};
    }
    // The home route may have been rebuilt while the lookup ran.
    opened = opened_ ? opened_() : nullptr;
    if (opened) {
        opened->addNewDataset(opened->makeOpenedDataset(found));
        if (deps_.opened) deps_.opened(QString::fromStdString(found->name));
    }
    co_return rest::Unit{};
}

rest::Future<rest::Unit> AppLinksModel::reopenTabs(QStringList uuids, QString current) {
    const std::shared_ptr<bool> alive = alive_;
    for (const QString& uuid : uuids) {
        const std::optional<QString> dashed = dashedUuidText(uuid.toStdString());
        if (!dashed) continue;
        DatasetDBPtr found;
        try {
            found = co_await deps_.lookup(dashed->toStdString());
        } catch (...) {
            found = nullptr;
        }
        if (!*alive) co_return rest::Unit{};
        OpenedDatasetsNotifier* opened = opened_ ? opened_() : nullptr;
        if (found && opened && !opened->getDatasetIfOpened(*dashed))
            opened->addNewDataset(opened->makeOpenedDataset(found));
    }
    OpenedDatasetsNotifier* opened = opened_ ? opened_() : nullptr;
    if (opened && !current.isEmpty()) {
        if (const OpenedDatasetPtr tab = opened->getDatasetIfOpened(current))
            opened->setCurrentViewDataset(tab);
    }
    co_return rest::Unit{};
}

AppLinksWidget::AppLinksWidget(const PageServices& services, QWidget* parent,
                               AppLinksModel::Deps deps, Parts parts)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("appLinks"));
    if (!deps.showNoDatasetDialog) {
        deps.showNoDatasetDialog = [this](const QString& message) { showNoDatasetDialog(message); };
    }
    if (!deps.opened && parts.browserShown)
        deps.opened = [this, shown = parts.browserShown](const QString& name) {
            // Opened out of sight: said where, over the page the user looks at.
            if (!shown()) ui::showSnackBar(this, openedAsideText(name));
        };
    model_ = std::make_unique<AppLinksModel>(std::move(parts.opened), std::move(deps));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (parts.homePage) {
        home_ = parts.homePage(this);
        layout->addWidget(home_);
    }
    initUniLinks();
}

AppLinksWidget::~AppLinksWidget() = default;

QString AppLinksWidget::openedAsideText(const QString& name) {
    return QStringLiteral("The dataset \u201c%1\u201d opened in a tab of the Browser")
        .arg(ui::shownText(name, 120));
}

void AppLinksWidget::initUniLinks() {
    // The tabs of a session that was lost come back once the home page is there.
    QTimer::singleShot(0, this, [this] {
        if (auto kept = services_.session.sessionEnd().takeTabsFor(services_.session.signedInSub()))
            model_->reopenTabs(kept->uuids, kept->current);
    });
    platform::LinkService* service = linkService();
    if (!service) return;
    connect(service, &platform::LinkService::linkReceived, this, &AppLinksWidget::onUrireceived);
    // A link the program was started with waits until the home page exists.
    QTimer::singleShot(0, this, [this] {
        if (platform::LinkService* s = linkService()) {
            if (const std::optional<QString> link = s->takeInitialLink()) onUrireceived(*link);
        }
    });
}

void AppLinksWidget::showNoDatasetDialog(const QString& message) {
    // The framed dialog of the other messages, its title shown also without a window manager.
    auto* dialog = new TitledDialog(kDialogTitle, TitledDialog::hostFor(this));
    dialog->setObjectName(QStringLiteral("noDatasetDialog"));
    // The message holds the link as it came: a bounded start of it, broken anywhere (a link
    // has no spaces to break at), in a box of at most a few lines that scrolls.
    auto* text = new QPlainTextEdit(dialog);
    text->setObjectName(QStringLiteral("noDatasetText"));
    text->setReadOnly(true);
    text->setFrameShape(QFrame::NoFrame);
    text->setWordWrapMode(QTextOption::WrapAnywhere);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->viewport()->setAutoFillBackground(false);
    text->setPlainText(ui::shownText(message));
    text->setFixedWidth(kDialogTextWidth);
    const int lines = text->fontMetrics().lineSpacing();
    text->setFixedHeight(std::min(lines * 8, std::max(lines * 2, lines * int(message.size() / 60 + 1))) + 8);
    dialog->setBody(text);
    QPushButton* close = dialog->addAction(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("close"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->open();
    close->setFocus(Qt::OtherFocusReason);
}

}  // namespace vardelo
