#include "screens/sign_in/server_selection_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/navigator.h"
#include "core/routes.h"
#include "logging/app_logger.h"
#include "rest/trusted_host.h"
#include "session/api_client.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "widgets/busy_indicator.h"
#include "ui_common/outside_text.h"

namespace vardelo {

namespace {

constexpr int kSuggestionListMaxHeight = 200;

QWidget* centred(QWidget* content, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->addStretch(1);
    row->addWidget(content);
    row->addStretch(1);
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->addStretch(1);
    layout->addWidget(holder);
    layout->addStretch(2);
    return column;
}

}  // namespace

ServerSelectionWidget::ServerSelectionWidget(SignInContext context, QWidget* parent)
    : QWidget(parent), context_(std::move(context)) {
    setObjectName(kRouteServerSelection);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    progress_ = busyBar();
    stack_->addWidget(centred(progress_, stack_));

    failure_ = new QLabel(tr("Error while fetching server addresses"));
    failure_->setObjectName(QStringLiteral("serverListFailure"));
    failure_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(centred(failure_, stack_));

    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("serverSelectionForm"));
    form->setFixedWidth(sign_in::kFormWidth);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    heading_ = new QLabel(tr("Welcome to Vardelo."), form);
    heading_->setObjectName(QStringLiteral("heading"));
    QFont headingFont = heading_->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 2.0);
    headingFont.setWeight(QFont::DemiBold);
    heading_->setFont(headingFont);
    intro_ = new QLabel(tr("First, let us know to which server you would like to connect:"), form);
    intro_->setObjectName(QStringLiteral("intro"));
    intro_->setWordWrap(true);
    nameField_ = new QLineEdit(form);
    nameField_->setObjectName(QStringLiteral("serverNameField"));
    nameField_->setPlaceholderText(tr("Enter server name"));
    nameField_->setMinimumHeight(34);
    suggestionList_ = new QListWidget(form);
    suggestionList_->setObjectName(QStringLiteral("serverSuggestions"));
    suggestionList_->setMaximumHeight(kSuggestionListMaxHeight);
    suggestionList_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    suggestionList_->setStyleSheet(QStringLiteral("QListWidget::item { padding: 5px 4px; }"));
    suggestionList_->hide();
    noServer_ = new QLabel(form);
    noServer_->setObjectName(QStringLiteral("noServerMessage"));
    noServer_->setTextFormat(Qt::PlainText);
    noServer_->setWordWrap(true);
    noServer_->setForegroundRole(QPalette::PlaceholderText);
    noServer_->hide();
    connectButton_ = new QPushButton(tr("Connect to this server"), form);
    connectButton_->setObjectName(QStringLiteral("connectButton"));
    connectButton_->setMinimumHeight(38);
    connectButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(heading_);
    column->addWidget(intro_);
    column->addSpacing(8);
    column->addWidget(nameField_);
    column->addWidget(suggestionList_);
    column->addWidget(noServer_);
    leftOutNotice_ = new QLabel(form);
    leftOutNotice_->setObjectName(QStringLiteral("leftOutNotice"));
    leftOutNotice_->setTextFormat(Qt::PlainText);
    leftOutNotice_->setWordWrap(true);
    leftOutNotice_->hide();
    column->addWidget(leftOutNotice_);
    column->addWidget(connectButton_);
    stack_->addWidget(centred(form, stack_));
    stack_->setCurrentIndex(0);

    connect(nameField_, &QLineEdit::textChanged, this, [this] {
        noServer_->hide();
        refreshSuggestions();
    });
    // Enter connects, Down walks into the suggestions; Enter or Space there chooses one;
    // Escape closes them.
    nameField_->installEventFilter(this);
    suggestionList_->installEventFilter(this);
    // Only the user's own changes choose by name; a tapped suggestion sets the text itself.
    connect(nameField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { chosen_ = exactChoice(servers_, text); });
    // The list is rebuilt by the choice, so the choice waits until the click is over.
    connect(suggestionList_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = suggestionList_->row(item);
        QTimer::singleShot(0, this, [this, row] { chooseSuggestion(row); });
    });
    connect(connectButton_, &QPushButton::clicked, this, &ServerSelectionWidget::submit);

    QPointer<ServerSelectionWidget> self(this);
    serverAddressesFuture_ = context_.fetchServerList();
    serverAddressesFuture_.onFinished([self](const rest::Future<std::vector<ServerConfig>>& done) {
        if (!self) return;
        if (done.hasError())
            self->showFailure(done.error());
        else
            self->showServers(done.value());
    });
}

void ServerSelectionWidget::showServers(std::vector<ServerConfig> servers) {
    servers_ = std::move(servers);
    leftOut_ = ServerInfoMgr::leftOutServers();
    state_ = State::ready;
    stack_->setCurrentIndex(2);
    refreshSuggestions();
    nameField_->setFocus();
}

void ServerSelectionWidget::showFailure(std::exception_ptr failure) {
    context_.log().e(QStringLiteral("Error while fetching server addresses: ") +
                     sign_in::failureLogText(failure));
    state_ = State::failed;
    stack_->setCurrentIndex(1);
}

std::vector<ServerConfig> ServerSelectionWidget::suggestionsFor(
    const std::vector<ServerConfig>& servers, const QString& text) {
    std::vector<ServerConfig> out;
    const QString wanted = ui::nameMatchKey(text);
    if (wanted.size() < 3) return out;
    for (const ServerConfig& server : servers)
        if (!server.isDevelopment && ui::nameMatchKey(server.name).contains(wanted))
            out.push_back(server);
    return out;
}

std::optional<ServerConfig> ServerSelectionWidget::exactChoice(
    const std::vector<ServerConfig>& servers, const QString& text) {
    const QString wanted = ui::nameMatchKey(text);
    for (const ServerConfig& server : servers)
        if (ui::nameMatchKey(server.name) == wanted) return server;
    // A name typed as the list shows it, its hidden characters as codes.
    for (const ServerConfig& server : servers)
        if (ui::nameMatchKey(ui::outsideLine(server.name)) == wanted) return server;
    return std::nullopt;
}

QStringList ServerSelectionWidget::suggestions() const {
    QStringList names;
    for (const ServerConfig& server : shown_) names << ui::outsideLine(server.name);
    return names;
}

namespace {

// How closely the text names a server: 0 its very name, 1 the name but for letter case or
// hidden characters, 2 a part of it, 3 not at all.
int namingRank(const QString& name, const QString& text, const QString& typedKey) {
    const QString key = ui::nameMatchKey(name);
    return name == text.trimmed() ? 0 : key == typedKey ? 1 : key.contains(typedKey) ? 2 : 3;
}

}  // namespace

QString ServerSelectionWidget::leftOutNoticeFor(
    const std::vector<std::pair<QString, QString>>& leftOut, const QString& text,
    const std::vector<ServerConfig>& offered) {
    const QString typed = ui::nameMatchKey(text);
    if (typed.size() < 3) return QString();
    // The server the user typed, when one is: its very name first, then one that differs only in
    // letter case or hidden characters, and only then the first whose name holds the text.
    const std::pair<QString, QString>* named = nullptr;
    int rank = 3;
    for (const auto& entry : leftOut) {
        const int here = namingRank(entry.first, text, typed);
        if (here < rank) {
            rank = here;
            named = &entry;
        }
    }
    // A text that names an offered server (not just a part of it) means that one, unless it is
    // the left-out one's name more closely still.
    for (const ServerConfig& server : offered)
        if (const int here = namingRank(server.name, text, typed); here < 2 && here <= rank)
            return QString();
    if (!named) return QString();
    return ui::shownText(QStringLiteral("The server \u201c%1\u201d is not offered: %2")
                             .arg(ui::outsideLine(named->first), rest::untrustedAddressText(named->second)));
}

void ServerSelectionWidget::refreshSuggestions() {
    const QString notice = leftOutNoticeFor(leftOut_, nameField_->text(), servers_);
    ui::setPlainText(leftOutNotice_, notice);
    leftOutNotice_->setVisible(!notice.isEmpty());
    shown_ = suggestionsFor(servers_, nameField_->text());
    suggestionList_->clear();
    for (const ServerConfig& server : shown_) suggestionList_->addItem(ui::outsideLine(server.name));
    if (shown_.empty()) {
        suggestionList_->hide();
        return;
    }
    const int rowHeight = qMax(suggestionList_->sizeHintForRow(0), 1);
    const int frame = 2 * suggestionList_->frameWidth();
    suggestionList_->setFixedHeight(
        qMin(kSuggestionListMaxHeight, rowHeight * static_cast<int>(shown_.size()) + frame));
    suggestionList_->show();
}

void ServerSelectionWidget::chooseSuggestion(int row) {
    if (row < 0 || row >= static_cast<int>(shown_.size())) return;
    const ServerConfig server = shown_[static_cast<std::size_t>(row)];
    chosen_ = server;
    // As the suggestion showed it: a raw name could turn the field's text around.
    nameField_->setText(ui::outsideLine(server.name));
}

bool ServerSelectionWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (key == Qt::Key_Escape && (watched == nameField_ || watched == suggestionList_) &&
        suggestionList_->isVisible()) {
        // Closed until the text changes again; the field keeps the text and the focus.
        suggestionList_->hide();
        nameField_->setFocus(Qt::OtherFocusReason);
        return true;
    }
    if (watched == nameField_) {
        if (enter) {
            // Return on the one suggestion shown takes it, as a tap would, and connects.
            if (!chosen_ && shown_.size() == 1 && suggestionList_->isVisible()) chooseSuggestion(0);
            submit();
            return true;
        }
        if (key == Qt::Key_Down && suggestionList_->isVisible()) {
            suggestionList_->setFocus(Qt::TabFocusReason);
            suggestionList_->setCurrentRow(0);
            return true;
        }
    } else if (watched == suggestionList_) {
        if (enter || key == Qt::Key_Space) {
            const int row = suggestionList_->currentRow();
            nameField_->setFocus(Qt::OtherFocusReason);
            // As a click: the list is rebuilt by the choice, after the key is handled.
            QTimer::singleShot(0, this, [this, row] { chooseSuggestion(row); });
            return true;
        }
        if (key == Qt::Key_Up && suggestionList_->currentRow() <= 0) {
            nameField_->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ServerSelectionWidget::submit() {
    if (!chosen_) {
        // A name that matches no server says so; an empty field stays quiet.
        const QString typed = nameField_->text();
        if (!typed.trimmed().isEmpty()) {
            noServer_->setText(tr("No server named \"%1\"").arg(ui::shownText(typed, 200)));
            noServer_->show();
        }
        return;
    }
    const ServerConfig server = *chosen_;
    context_.setServerName(server.name);
    context_.api().updateKapletUrl(server.kapletUrl);
    context_.api().server() = server;
    if (Navigator* nav = context_.nav()) nav->pushReplacementNamed(kRouteLogin);
}

}  // namespace vardelo
