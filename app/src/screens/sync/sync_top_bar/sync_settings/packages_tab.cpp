/*
 * Shows the packages of one kind as a toolbar above a view that switches between loading, error,
 * empty and list pages. PackagesState holds the data; its changed() signal leads to rebuild, which
 * picks the page and lets fillList match the existing cards to the new records instead of making
 * them afresh. User actions go from a card or dialog to the state, and a success is followed by a
 * reload and then a message. Cards with an operation under way are moved to a hidden parking
 * widget when they cannot be shown, and are brought back from there. Callbacks that may outlive
 * the tab hold it through QPointer.
 */
#include "screens/sync/sync_top_bar/sync_settings/packages_tab.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "screens/sync/sync_top_bar/sync_settings/package_cards.h"
#include "screens/sync/sync_top_bar/sync_settings/package_dialogs.h"
#include "services/onboarding/sync_tour.h"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "ui_common/snack_bar.h"
#include "utils/error_texts.h"
#include "utils/qt_text.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/load_state_view.h"
#include "widgets/themed_style.h"
#include "widgets/dialog_keys.h"

namespace vardelo::sync_settings {

namespace {

// The agent whose list a suggestion card was made from.
constexpr const char* kCardAgent = "packageCardAgent";

const QColor kBlue("#1e88e5");
const QColor kPurple("#8e24aa");

QString connectorsTourText() {
    return QStringLiteral(
        "A connector teaches the agent to read a specific data format so it can build datasets "
        "from it. You can "
        "build your own and install it from PyPI or a local path.");
}

QString convertersTourText() {
    return QStringLiteral(
        "Converters automatically transform files from one format to another (for example CSV to "
        "HDF5) before "
        "they're synchronized. You can build and add your own custom converter.");
}

// The title is set a tenth larger than the label's own font, so 10 points become 11, and is taken
// as plain text, so markup in it would show as typed.
QLabel* sectionHeader(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("sectionHeader"));
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 1.1);
    f.setWeight(QFont::Medium);
    label->setFont(f);
    setThemedStyleSheet(label, [](const ColorScheme& c) {
        return QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name());
    });
    label->setContentsMargins(0, 0, 0, 8);
    return label;
}

// A section of the list page: its header, then the box whose column holds its cards.
QWidget* addSection(QVBoxLayout* page, const QString& title, QWidget** header, int bottomMargin) {
    // The layout must already be set on a widget, as fillList does by constructing it with page_;
    // otherwise there is no owner for the header and the box.
    QWidget* owner = page->parentWidget();
    *header = sectionHeader(title, owner);
    page->addWidget(*header);
    auto* box = new QWidget(owner);
    // fillList later casts the layout of this box back to QVBoxLayout, so the box has to keep this
    // type of layout.
    auto* cards = new QVBoxLayout(box);
    cards->setContentsMargins(0, 0, 0, bottomMargin);
    cards->setSpacing(8);
    page->addWidget(box);
    return box;
}

}  // namespace

PackagesTab::PackagesTab(sync_client::SyncMgr& sync, onboarding::TourOverlay& tours,
                         PackageKind kind, const QString& tourKey, QWidget* parent)
    : QWidget(parent), state_(new PackagesState(sync, kind, this)) {
    setObjectName(kind == PackageKind::connector ? QStringLiteral("connectorsTab")
                                                 : QStringLiteral("convertersTab"));
    // Hidden parent for widgets that must live on without being seen: the list page until the
    // scroll area takes it, busy cards of another agent, and busy cards the search leaves out. As
    // a child of the tab it also ensures that they are deleted with it.
    parking_ = new QWidget(this);
    parking_->hide();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 8, 12, 8);
    refresh_ = new QToolButton(this);
    refresh_->setObjectName(QStringLiteral("refresh"));
    refresh_->setIcon(ui::materialIcon(QStringLiteral("refresh")));
    refresh_->setToolTip(QStringLiteral("Refresh"));
    refresh_->setAutoRaise(true);
    toolbar->addWidget(refresh_);
    // Only for a catalogue longer than the cards shown at once.
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("availableSearch"));
    search_->setPlaceholderText(QStringLiteral("Search available packages"));
    search_->setClearButtonEnabled(true);
    search_->setMaximumWidth(320);
    search_->hide();
    toolbar->addWidget(search_, 1);
    toolbar->addStretch(1);

    install_ = new QToolButton(this);
    install_->setObjectName(QStringLiteral("installMenuButton"));
    install_->setText(QStringLiteral("Install ") + kindTitle(kind));
    install_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The icon is drawn in the same function as the sheet because its colour comes from the colour
    // scheme too.
    setThemedStyleSheet(install_, [button = install_](const ColorScheme& c) {
        // The theme's text on its accent, the accent shaded where the two would not read.
        const QColor fill = readableOn(c.primary, c.onPrimary);
        button->setIcon(ui::materialIcon(QStringLiteral("add"), c.onPrimary));
        return QStringLiteral(
                   "QToolButton { background: %1; color: %2; font-weight: 500; border: none;"
                   " border-radius: 16px; padding: 6px 14px; }")
            .arg(fill.name(), c.onPrimary.name());
    });
    installMenu_ = new QMenu(this);
    auto* pypi = installMenu_->addAction(ui::materialIcon(QStringLiteral("cloud_download")),
                                         QStringLiteral("Install from PyPI"));
    pypi->setData(QStringLiteral("pypi"));
    auto* local = installMenu_->addAction(ui::materialIcon(QStringLiteral("folder")),
                                          QStringLiteral("Install from local path"));
    local->setData(QStringLiteral("local"));
    connect(pypi, &QAction::triggered, this, &PackagesTab::installFromPypi);
    connect(local, &QAction::triggered, this, &PackagesTab::installFromLocal);
    // The point below the button's lower left corner, turned into screen coordinates, makes the
    // menu open directly under it.
    connect(install_, &QToolButton::clicked, this,
            [this] { installMenu_->popup(install_->mapToGlobal(QPoint(0, install_->height()))); });
    const bool connectors = kind == PackageKind::connector;
    onboarding::buildTourShowcase(
        tours, install_, this, connectors ? connectorsTourText() : convertersTourText(), tourKey,
        onboarding::SyncTour::settingsTourName,
        connectors ? QStringLiteral("Connectors") : QStringLiteral("Converters"));
    toolbar->addWidget(install_);
    column->addLayout(toolbar);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    load_ = new LoadStateView(this);
    load_->failedTitle()->setObjectName(QStringLiteral("viewTitle"));
    load_->failedText()->setObjectName(QStringLiteral("viewText"));
    load_->emptyTitle()->setObjectName(QStringLiteral("viewTitle"));
    load_->emptyText()->setObjectName(QStringLiteral("viewText"));
    load_->setFailedIcon(QStringLiteral("error_outline"), 48);
    connect(load_, &LoadStateView::retryRequested, this, [this] { state_->load(); });
    content_ = new QScrollArea(load_);
    content_->setFocusPolicy(Qt::NoFocus);  // its controls take the keyboard, not the frame
    content_->setObjectName(QStringLiteral("content"));
    // Lets the page take the width of the view, so the cards stretch with the tab instead of
    // keeping their preferred size.
    content_->setWidgetResizable(true);
    content_->setFrameShape(QFrame::NoFrame);
    load_->setContent(content_);
    column->addWidget(load_, 1);

    connect(refresh_, &QToolButton::clicked, this, [this] { state_->load(); });
    // Looked for off the UI thread; the list follows when the state has found it.
    connect(search_, &QLineEdit::textChanged, state_, &PackagesState::setSearch);
    // Connected before the first load, because load() emits changed() before it returns. The
    // rebuild before it puts up the loading page, as the state starts out as loading.
    connect(state_, &PackagesState::changed, this, &PackagesTab::rebuild);
    rebuild();
    state_->load();
}

// The cards of the shown list: none while another page shows.
QList<AvailablePackageCard*> PackagesTab::availableCards() const {
    QList<AvailablePackageCard*> out;
    // The phase is tested because the page stays in the scroll area, cards included, while a
    // loading, error or empty page covers it. Parked cards are not found, since they are children
    // of parking_ and not of the page.
    if (auto* w = content_->widget(); w && load_->state().phase() == LoadState::Phase::content)
        for (auto* card : w->findChildren<AvailablePackageCard*>()) out << card;
    return out;
}

// Bound to the content phase for the same reason as availableCards.
QList<InstalledPackageCard*> PackagesTab::installedCards() const {
    QWidget* w = content_->widget();
    return w && load_->state().phase() == LoadState::Phase::content
               ? w->findChildren<InstalledPackageCard*>()
               : QList<InstalledPackageCard*>();
}

// Brings the list page in line with the state, reusing cards so that running operations and the
// scroll position survive. anyAvailable tells whether there is anything to suggest before the
// search is applied; with true and no match the section stays, and a note says so.
void PackagesTab::fillList(bool anyAvailable) {
    const bool connectors = state_->kind() == PackageKind::connector;
    // Made once and reused for every later fill. It starts under the hidden parking_ widget, so it
    // does not appear before rebuild gives it to the scroll area.
    if (!page_) {
        page_ = new QWidget(parking_);
        page_->setObjectName(QStringLiteral("packageList"));
        auto* column = new QVBoxLayout(page_);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(8);
        installedBox_ = addSection(column, QStringLiteral("Installed"), &installedHeader_, 8);
        availableBox_ = addSection(column, QStringLiteral("Available"), &availableHeader_, 0);
        more_ = ui::plainLabel(QString(), page_, "availableMore");
        setThemedStyleSheet(more_, [](const ColorScheme& c) {
            return QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name());
        });
        column->addWidget(more_);
        column->addStretch(1);
    }

    // Installed: a card whose record changed gets its texts set; one with other rows is made anew.
    std::map<QString, InstalledPackageCard*> old;
    // The entries are QPointers, so a card deleted elsewhere reads as null and is skipped.
    for (auto& card : installed_)
        if (card) old[card->packageName()] = card;
    std::vector<QPointer<InstalledPackageCard>> now;
    auto place = [&](const auto& record) {
        const QString name = q(record.packageName());
        auto it = old.find(name);
        InstalledPackageCard* card = nullptr;
        if (it != old.end()) {
            card = it->second;
            old.erase(it);
            if (!card->update(record)) {
                delete card;
                card = nullptr;
            }
        }
        if (!card) {
            card = new InstalledPackageCard(record, installedBox_);
            // The handlers capture the package name and not the record. Cards are looked up by
            // that name, so the connections of a reused card stay right when its record changes.
            connect(card, &InstalledPackageCard::updateRequested, this,
                    [this, name] { updatePackage(name); });
            connect(card, &InstalledPackageCard::uninstallRequested, this,
                    [this, name] { uninstallPackage(name); });
        }
        now.emplace_back(card);
    };
    if (connectors && state_->connectors())
        for (const auto& c : *state_->connectors()) place(c);
    else if (!connectors && state_->converters())
        for (const auto& c : *state_->converters()) place(c);
    // Cards taken over were removed from the map above, so those left belong to packages that are
    // no longer installed.
    for (auto& [name, card] : old) delete card;
    auto* installedColumn = static_cast<QVBoxLayout*>(installedBox_->layout());
    // Taking the cards out of the layout and adding them again puts old and new ones in the order
    // of the records; removeWidget neither deletes nor reparents them.
    for (auto& card : now) installedColumn->removeWidget(card);
    for (auto& card : now) installedColumn->addWidget(card);
    installed_ = std::move(now);
    installedHeader_->setVisible(!installed_.empty());
    installedBox_->setVisible(!installed_.empty());

    // Available: the cards shown by package name; a busy card keeps its state across reloads.
    std::map<QString, QPointer<AvailablePackageCard>> kept;
    // order lists the cards to show, in catalogue order; kept also takes the busy ones that are
    // parked, so the two can differ in size.
    std::vector<AvailablePackageCard*> order;
    const std::size_t matching = anyAvailable ? state_->shown().matching : 0;
    static const std::vector<AvailablePackage> none;
    const std::vector<AvailablePackage>& shown = anyAvailable ? state_->shown().entries : none;
    for (const auto& entry : shown) {
        const QString name = entry.package.packageName();
        const QString label =
            entry.installed ? QStringLiteral("Update") : QStringLiteral("Install");
        auto it = cards_.find(name);
        // The card may be null although the name is known, as the map does not own what it points
        // to.
        AvailablePackageCard* card = it != cards_.end() ? it->second.data() : nullptr;
        // A busy card follows its agent's operation: when the active agent runs none for the
        // package (the card's agent is another, before a switch), the card is parked until its
        // own agent answers and the package gets a card of the active agent's.
        if (card && card->isBusy() && !state_->runningOperation(name)) {
            // Moving the card to another parent hides it but leaves it alive, so its operation can
            // still report to it. The slot is then free, and a new card for the active agent is
            // made below.
            card->setParent(parking_);
            otherAgentsCards_.push_back(card);
            card = nullptr;
        }
        // Back at the agent whose operation on the package still runs (a switch away and back):
        // the card that started it, parked meanwhile, shows it again.
        if ((!card || !card->isBusy()) && state_->runningOperation(name)) {
            // A parked card fits only if it is still busy, is for this package and was made from
            // the list of the agent now shown; the same package may be under way at two agents.
            for (auto& parked : otherAgentsCards_) {
                if (!parked || !parked->isBusy() || parked->package().packageName() != name ||
                    parked->property(kCardAgent).toString() != state_->listAgent())
                    continue;
                // The idle card gives way to the one that started the operation. Its entry in
                // cards_ does no harm, as the clean-up below skips names already in kept.
                if (card) card->deleteLater();
                card = parked.data();
                // Empties the slot so that the clean-up below drops it without deleting the card
                // that has just been brought back.
                parked = nullptr;
                break;
            }
        }
        // The label changes when a converter package has been installed or removed since:
        // "Install" becomes "Update" or the reverse. The action captured the old entry, so the
        // card is replaced as a whole; a busy one is left until its operation ends.
        if (card && card->actionButton()->text() != label && !card->isBusy()) {
            delete card;
            card = nullptr;
        }
        if (!card) {
            QPointer<PackagesTab> self(this);
            // entry refers into the state's shown list, which the next load or search replaces, so
            // the action keeps its own copy for a click that may come much later.
            auto shared = std::make_shared<const AvailablePackage>(entry);
            auto action = [self, shared]() -> rest::Future<rest::Unit> {
                if (!self) return rest::Future<rest::Unit>::ready({});
                const bool update =
                    self->state_->kind() == PackageKind::converter && shared->installed;
                const QString word = kindTitle(self->state_->kind());
                // The steps run in order: the operation, the reload, the message. If the operation
                // fails, the other two are skipped and the error stays in the returned future;
                // that future ends only after the reload.
                return self->state_->installSuggested(*shared).then(
                    [self, update, word](const rest::Unit&) {
                        if (!self) return rest::Future<rest::Unit>::ready({});
                        return self->state_->load().then([self, update, word](const rest::Unit&) {
                            if (self)
                                ui::showSnackBar(
                                    self,
                                    word + (update ? QStringLiteral(" updated successfully")
                                                   : QStringLiteral(" installed successfully")),
                                    ui::SnackTone::success);
                        });
                    });
            };
            card = new AvailablePackageCard(
                entry.package, connectors ? QStringLiteral("storage") : QStringLiteral("transform"),
                connectors ? kBlue : kPurple, label, action, entry.missingConverters);
            // Remembers the agent at the time the card is made. After a switch away and back this
            // is what ties a parked card to its agent again.
            card->setProperty(kCardAgent, state_->listAgent());
            // An operation on the package started before this card was made (the dialog
            // closed and opened again): the card shows it until the agent answers.
            if (auto running = state_->runningOperation(name)) {
                // The state's operations reload nothing themselves, so a card that follows one it
                // did not start has to ask for the reload once it succeeds.
                card->follow(running->then([self](const rest::Unit&) {
                    if (self) self->state_->load();
                }));
            }
        }
        // Brings a parked card back into the list; changing the parent hides it, so show() is
        // called on it further down.
        if (card->parentWidget() != availableBox_) card->setParent(availableBox_);
        order.push_back(card);
        kept[name] = card;
    }
    // Removes parked cards whose operation has ended, along with empty slots. The deletion is
    // deferred with deleteLater, so that it does not happen in the middle of a card's own
    // callback.
    std::erase_if(otherAgentsCards_, [](const QPointer<AvailablePackageCard>& c) {
        if (c && !c->isBusy()) c->deleteLater();
        return !c || !c->isBusy();
    });
    // What remains here are cards whose package is not among the entries shown, because of the
    // search, the cap or a changed list.
    for (auto& [name, card] : cards_) {
        if (!card || kept.count(name)) continue;
        if (card->isBusy()) {
            // A busy card that the search hides stays parked, so its result still shows.
            card->setParent(parking_);
            // Stays under its name in cards_, so the next fill that shows the package finds this
            // card and not a new one.
            kept[name] = card;
        } else {
            card->deleteLater();
        }
    }
    cards_ = std::move(kept);
    auto* availableColumn = static_cast<QVBoxLayout*>(availableBox_->layout());
    for (auto* card : order) availableColumn->removeWidget(card);
    // Added in the order of the shown entries. show() is needed because a card that came from
    // another parent was hidden by the move.
    for (auto* card : order) {
        availableColumn->addWidget(card);
        card->show();
    }
    availableHeader_->setVisible(anyAvailable);
    availableBox_->setVisible(anyAvailable);
    // With 120 matches and 50 cards the note reads "Showing 50 of 120 packages"; with 30 matches
    // that are all shown there is none, and with no match it says that instead.
    const bool note = anyAvailable && (matching > shown.size() || matching == 0);
    if (note)
        more_->setText(matching == 0
                           ? QStringLiteral("No available package matches the search.")
                           : QStringLiteral("Showing %1 of %2 packages; search to find the others.")
                                 .arg(shown.size())
                                 .arg(matching));
    more_->setVisible(note);
}

// Chooses the page in a fixed order: loading first, then an error, then the empty page, and the
// list last. It runs on each changed() signal, including the one sent when a search has ended.
void PackagesTab::rebuild() {
    const bool connectors = state_->kind() == PackageKind::connector;
    const std::vector<AvailablePackage>& available = state_->availablePackages();
    // A box with text in it stays even when the list has become short, as the user could not clear
    // the search otherwise.
    search_->setVisible(available.size() > kMaxShownAvailable || !search_->text().isEmpty());
    // A reload of the shown list keeps it (and its scroll position) until the answer is in.
    LoadState& load = load_->state();
    // Needs a page that is on screen now. After an error, an empty page or an agent switch there
    // is no list worth keeping, and the loading page appears.
    if (state_->isLoading() && state_->reloadingShownList() && page_ &&
        load.phase() == LoadState::Phase::content)
        return;
    if (state_->isLoading()) {
        load.setLoading();
    } else if (state_->error()) {
        load_->setFailedTitle(connectors ? QStringLiteral("Error loading connectors")
                                         : QStringLiteral("Error loading converters"));
        load.setFailed(*state_->error());
    } else if (state_->installedCount() == 0 && available.empty()) {
        // fillList does not run on this path, so the suggestion cards are dropped here. Installed
        // cards stay on the hidden page until the next fill, which deletes those without a record.
        for (auto& [name, card] : cards_)
            if (card) card->deleteLater();
        cards_.clear();
        load_->setEmpty(
            connectors ? QStringLiteral("Install a connector to start syncing data")
                       : QStringLiteral("Install a converter to transform data formats"),
            connectors ? QStringLiteral("inventory_2") : QStringLiteral("transform"), 48);
        load_->setEmptyTitle(connectors ? QStringLiteral("No connectors installed")
                                        : QStringLiteral("No converters installed"));
        load.setEmpty();
    } else {
        fillList(!available.empty());
        // The scroll area takes over the page the first time; later fills change it in place,
        // which keeps the scroll position.
        if (content_->widget() != page_) content_->setWidget(page_);
        load.setContent();
    }
}

// load() resolves even when the list could not be read, so the message speaks of the finished
// operation and not of the reload, whose error appears on the page.
void PackagesTab::reloadThenSay(const QString& text) {
    QPointer<PackagesTab> self(this);
    state_->load().onValue([self, text](const rest::Unit&) {
        if (self) ui::showSnackBar(self, text, ui::SnackTone::success);
    });
}

void PackagesTab::installFromPypi() {
    // The form calls this function when it sends, by which time the tab and its state may be gone;
    // it then gets a future that is already complete.
    QPointer<PackagesState> state(state_);
    auto* dialog = PackageFormDialog::open(
        this, {PackageDialogOptions::Mode::installFromPypi, state_->kind(), false, {}},
        [state](const QString& name, const std::optional<QString>& index, bool) {
            return state ? state->installFromPypi(name, index)
                         : rest::Future<rest::Unit>::ready({});
        });
    QPointer<PackagesTab> self(this);
    const QString text = kindTitle(state_->kind()) + QStringLiteral(" installed successfully");
    dialog->result().onValue([self, text](bool ok) {
        // The list is reloaded only after a result of true; otherwise it stays as it is.
        if (ok && self) self->reloadThenSay(text);
    });
}

void PackagesTab::installFromLocal() {
    QPointer<PackagesState> state(state_);
    auto* dialog = PackageFormDialog::open(
        this,
        {PackageDialogOptions::Mode::installFromLocal,
         state_->kind(),
         state_->kind() == PackageKind::connector,
         {}},
        [state](const QString& path, const std::optional<QString>&, bool editable) {
            return state ? state->installFromLocal(path, editable)
                         : rest::Future<rest::Unit>::ready({});
        });
    QPointer<PackagesTab> self(this);
    const QString text = kindTitle(state_->kind()) + QStringLiteral(" installed successfully");
    dialog->result().onValue([self, text](bool ok) {
        if (ok && self) self->reloadThenSay(text);
    });
}

// Works in two steps: the user first picks the source, then fills in the form for it. No choice
// ends it without a request.
void PackagesTab::updatePackage(const QString& packageName) {
    QPointer<PackagesTab> self(this);
    openUpdateChoice(this, packageName, [self, packageName](std::optional<QString> choice) {
        if (!choice || !self) return;
        // Not null at this point, since self was just checked; the form's functions run later and
        // therefore check it again.
        QPointer<PackagesState> state(self->state_);
        PackageFormDialog* dialog = nullptr;
        if (*choice == QLatin1String("pypi")) {
            dialog = PackageFormDialog::open(
                self,
                {PackageDialogOptions::Mode::updateFromPypi, state->kind(), false, packageName},
                [state](const QString& name, const std::optional<QString>& index, bool) {
                    return state ? state->updateFromPypi(name, index)
                                 : rest::Future<rest::Unit>::ready({});
                });
        } else {
            // The form is the one for installing from a path, but the function given to it sends
            // an update; the mode and the request are chosen separately and must be kept in step.
            dialog = PackageFormDialog::open(
                self, {PackageDialogOptions::Mode::installFromLocal, state->kind(), false, {}},
                [state](const QString& path, const std::optional<QString>&, bool) {
                    return state ? state->updateFromLocal(path)
                                 : rest::Future<rest::Unit>::ready({});
                });
        }
        const QString text = kindTitle(state->kind()) + QStringLiteral(" updated successfully");
        dialog->result().onValue([self, text](bool ok) {
            if (ok && self) self->reloadThenSay(text);
        });
    });
}

void PackagesTab::uninstallPackage(const QString& packageName) {
    QPointer<PackagesTab> self(this);
    const QString word = kindTitle(state_->kind());
    useConsoleDialogKeys(showConfirmationDialog(
        this, QStringLiteral("Uninstall ") + word,
        QStringLiteral("Are you sure you want to uninstall \"%1\"?").arg(packageName),
        [self, packageName, word](QDialog* dialog) {
            // The dialog closes before the request is sent, so the outcome can be told only by the
            // snack bar.
            dialog->accept();
            if (!self) return;
            self->state_->uninstall(packageName)
                .onFinished([self, word](const rest::Future<rest::Unit>& f) {
                    if (!self) return;
                    // Also reached when the active agent has changed since the list was loaded:
                    // the state then refuses and its failure text is shown. No reload is started
                    // from here after a failure.
                    if (f.hasError()) {
                        ui::showSnackBar(self,
                                         QStringLiteral("Failed to uninstall: ") +
                                             extractApiErrorMessage(f.error()),
                                         ui::SnackTone::failure);
                        return;
                    }
                    self->reloadThenSay(word + QStringLiteral(" uninstalled successfully"));
                });
        },
        QStringLiteral("Uninstall")));
}

PackagesTab* makeConnectorsTab(sync_client::SyncMgr& sync, onboarding::TourOverlay& tours,
                               const QString& tourKey, QWidget* parent) {
    return new PackagesTab(sync, tours, PackageKind::connector, tourKey, parent);
}

PackagesTab* makeConvertersTab(sync_client::SyncMgr& sync, onboarding::TourOverlay& tours,
                               const QString& tourKey, QWidget* parent) {
    return new PackagesTab(sync, tours, PackageKind::converter, tourKey, parent);
}

}  // namespace vardelo::sync_settings
