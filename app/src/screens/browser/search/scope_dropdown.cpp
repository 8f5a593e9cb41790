#include "screens/browser/search/scope_dropdown.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "api_client/api_client.h"
#include "connectivity.h"
#include "logging/uncaught_errors.h"
#include "models/query_selection.h"
#include "ui_common/palette_follow.h"
#include "ui_common/plain_text.h"

namespace vardelo {

ScopeDropdownState::ScopeDropdownState(ScopeDropdownSources sources, QuerySelectionNotifier* selection, QObject* parent)
    : QObject(parent),
      sources_(std::move(sources)),
      selection_(selection ? *selection : QuerySelectionNotifier::instance()),
      timer_(new QTimer(this)) {
    if (!sources_.fetchScopes) sources_.fetchScopes = [] { return ApiClient::instance().getScopesV3(); };
    if (!sources_.connected) sources_.connected = [] { return connCheck().status() == ConnectionStatus::connected; };
    timer_->setInterval(kRefreshMs);
    connect(timer_, &QTimer::timeout, this, &ScopeDropdownState::fetchScopes);
    timer_->start();
    fetchScopes();
}

void ScopeDropdownState::fetchScopes() {
    if (!sources_.connected()) return;
    QPointer<ScopeDropdownState> self(this);
    rest::Future<std::vector<kaplet_client::ScopeReadV3>> answer;
    try {
        answer = sources_.fetchScopes();
    } catch (...) {
        reportUnawaitedFailure(std::current_exception());
        return;
    }
    answer.onFinished([self](const auto& done) {
        if (done.hasError()) {
            reportUnawaitedFailure(done.error());
            return;
        }
        if (self) self->applyScopes(done.value());
    });
}

void ScopeDropdownState::applyScopes(std::vector<kaplet_client::ScopeReadV3> scopes) {
    scopes_ = std::move(scopes);
    const auto& wanted = selection_.scopeUuid();
    const kaplet_client::ScopeReadV3* kept = nullptr;
    if (wanted) {
        for (const auto& s : *scopes_)
            if (QString::fromStdString(s.uid()) == *wanted) kept = &s;
    }
    if (kept) {
        // Still listed: the record is refreshed without restarting the list.
        selected_ = *kept;
        currentScopeRecord().setValueSilently(*kept);
    } else if (scopes_->empty()) {
        selected_.reset();
        selection_.updateScope(std::nullopt);
    } else {
        selected_ = scopes_->front();
        selection_.updateScope(QString::fromStdString(selected_->uid()), *selected_);
    }
    loaded_ = true;
    emit changed();
}

void ScopeDropdownState::onScopeSelected(const kaplet_client::ScopeReadV3& scope) {
    selected_ = scope;
    selection_.updateScope(QString::fromStdString(scope.uid()), scope);
    emit changed();
}

QString ScopeDropdownState::statusText() const {
    if (!loaded_) return kLoadingText;
    if (!showsDropdown()) return kNoScopesText;
    return {};
}

QString ScopeDropdownState::selectedName() const {
    return selected_ ? QString::fromStdString(selected_->name()) : QString();
}

std::vector<int> ScopeDropdownState::matchingScopes(const std::vector<kaplet_client::ScopeReadV3>& scopes,
                                                    const QString& text) {
    std::vector<int> out;
    const QString needle = text.toLower();
    for (int i = 0; i < static_cast<int>(scopes.size()); ++i)
        if (QString::fromStdString(scopes[i].name()).toLower().contains(needle)) out.push_back(i);
    return out;
}

namespace {
// The open menu; tells its owner when it goes away, however it was closed.
class MenuPopup : public QFrame {
public:
    explicit MenuPopup(QWidget* parent, std::function<void()> onHide)
        : QFrame(parent, Qt::Popup), onHide_(std::move(onHide)) {
        setFrameShape(QFrame::StyledPanel);
        setObjectName(QStringLiteral("scopeMenu"));
    }

protected:
    void hideEvent(QHideEvent* e) override {
        QFrame::hideEvent(e);
        if (onHide_) onHide_();
    }

private:
    std::function<void()> onHide_;
};
}  // namespace

ScopeDropdown::ScopeDropdown(ScopeDropdownSources sources, QuerySelectionNotifier* selection, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("scopeDropdown"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    status_ = new QLabel(this);
    status_->setTextFormat(Qt::PlainText);
    status_->setObjectName(QStringLiteral("scopeStatus"));
    button_ = new QPushButton(this);
    button_->setObjectName(QStringLiteral("scopeButton"));
    // A style-sheet button keeps the colours it was polished with: set again after a theme switch.
    ui::followPalette(button_, [](QWidget* button) {
        button->setStyleSheet(QString());
        button->setStyleSheet(QStringLiteral("text-align: left; padding: 3px 6px;"));
    });
    button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(status_);
    row->addWidget(button_, 1);
    connect(button_, &QPushButton::clicked, this, &ScopeDropdown::openMenu);
    state_ = new ScopeDropdownState(std::move(sources), selection, this);
    connect(state_, &ScopeDropdownState::changed, this, &ScopeDropdown::redraw);
    redraw();
}

ScopeDropdown::~ScopeDropdown() {
    if (menu_) delete menu_.data();
}

void ScopeDropdown::redraw() {
    const bool dropdown = state_->showsDropdown();
    status_->setVisible(!dropdown);
    status_->setText(state_->statusText());
    button_->setVisible(dropdown);
    const QString name = state_->selectedName();
    const int room = std::max(40, button_->width() - 16);
    button_->setText(name.isEmpty() ? kHint
                                    : ui::buttonText(button_->fontMetrics().elidedText(ui::shownText(name), Qt::ElideRight, room)));
    ui::setPlainToolTip(button_, name);
    if (menu_) filterMenu();
}

void ScopeDropdown::openMenu() {
    if (menu_ || !state_->scopes()) return;
    auto* popup = new MenuPopup(this, [this] { closeMenu(); });
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(4, 4, 4, 4);
    search_ = new QLineEdit(popup);
    search_->setPlaceholderText(kSearchHint);
    search_->setObjectName(QStringLiteral("scopeSearch"));
    list_ = new QListWidget(popup);
    list_->setObjectName(QStringLiteral("scopeMenuList"));
    list_->setTextElideMode(Qt::ElideRight);
    // Long names end in "…" at the list's width instead of running under its edge.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(search_);
    column->addWidget(list_);
    menu_ = popup;
    filterMenu();
    connect(search_, &QLineEdit::textChanged, this, &ScopeDropdown::filterMenu);
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int index = item->data(Qt::UserRole).toInt();
        const auto& scopes = state_->scopes();
        if (!scopes || index < 0 || index >= static_cast<int>(scopes->size())) return;
        const auto chosen = (*scopes)[index];
        if (menu_) menu_->close();
        state_->onScopeSelected(chosen);
    });
    const int width = std::max(button_->width(), 220);
    popup->resize(width, 260);
    popup->move(button_->mapToGlobal(QPoint(0, button_->height())));
    popup->show();
    QPointer<QLineEdit> field(search_);
    QTimer::singleShot(100, this, [field] {
        if (field) field->setFocus();
    });
}

void ScopeDropdown::closeMenu() {
    if (!menu_) return;
    // The search text goes with the menu; the next opening starts empty.
    QWidget* popup = menu_;
    menu_ = nullptr;
    search_ = nullptr;
    list_ = nullptr;
    popup->hide();
    popup->deleteLater();
}

void ScopeDropdown::filterMenu() {
    if (!list_ || !search_) return;
    list_->clear();
    const auto& scopes = state_->scopes();
    if (!scopes) return;
    for (int index : ScopeDropdownState::matchingScopes(*scopes, search_->text())) {
        const QString name = QString::fromStdString((*scopes)[index].name());
        auto* item = new QListWidgetItem(ui::shownText(name), list_);
        item->setData(Qt::UserRole, index);
        item->setToolTip(ui::plainToolTip(name));
        // No width of its own: every row is as wide as the list, so the text is elided.
        item->setSizeHint(QSize(1, list_->fontMetrics().height() + 8));
    }
}

}  // namespace vardelo
