/*
 * Shows one sync source: banners on top, field rows and scope mappings on the left, configuration
 * and action buttons on the right. The state object holds the record, and its changed signal runs
 * rebuild, which takes the cheapest of three ways to bring the view up to date: setting the count
 * labels, carrying texts onto the shown widgets, or swapping in a newly built tree. The edit,
 * delete, mapping and ownership dialogs end in the caller's refresh callback. The kept pointers to
 * banners, count labels and configuration must point into the tree that is on screen.
 */
#include "screens/sync/sync_source/source_detail_panel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "screens/sync/shared/bounded_text.h"
#include "screens/sync/shared/style_colors.h"
#include "screens/sync/sync_item/sync_log_tree.h"
#include "screens/sync/sync_source/scope_mappings_dialog.h"
#include "screens/sync/sync_source/source_delete_dialog.h"
#include "screens/sync/sync_source/source_dialogs.h"
#include "screens/sync/sync_source/source_error_dialog.h"
#include "screens/sync/sync_source/source_status_palette.h"
#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/keyboard_focus.h"
#include "ui_common/palette_follow.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "utils/qt_text.h"
#include "widgets/bold_label.h"
#include "widgets/busy_button.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/themed_style.h"
#include "widgets/titled_dialog.h"
#include "widgets/dialog_keys.h"

#include <utility>

namespace vardelo::sync_source {

namespace {

// Raw tones: icons, tints and borders may take them as they are, but wherever one meets text it
// goes through readableOn first, since a fixed tone cannot suit both a light and a dark
// background.
const QColor kRed(0xe5, 0x39, 0x35);
const QColor kDarkAmber(0xb2, 0x6a, 0x00);
const QColor kOrange(0xef, 0x6c, 0x00);

// The most of a name, identifier or configuration line the panel lays out; a row's tooltip
// holds more of it.
constexpr int kValueChars = 300;

// A value shows a bounded prefix of its text: a wrapped label lays out all of its text at
// every build and resize (seconds for a megabyte name). A long unbroken word wraps within the
// column.
QLabel* valueLabel(const QString& t, QWidget* parent) {
    // The object name is what rowValue and addRow search for, so a value label under another name
    // would be missing from its row.
    auto* label = ui::shortPlainLabel(t, kValueChars, parent, "rowValue");
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // An ignored width hint lets the column decide the width. With the usual policy a long name
    // would push the column wider instead of wrapping.
    label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
    return label;
}

// Record strings arrive as std::string and pass through sync_text::shown here, so the field rows
// and layoutKey work on the same form of the text.
QLabel* valueLabel(const std::string& t, QWidget* parent) {
    return valueLabel(sync_text::shown(t), parent);
}
QString unmappedBannerText(const sync_client::SyncSourceReadV1& s) {
    return QStringLiteral(
               "%1 item(s) have unmapped scopes and will not sync correctly. Open "
               "scope mappings to assign them.")
        .arg(s.itemsUnmappedScopeCount().value_or(0));
}

// A tone as a text on the panel, readable in the current theme.
QColor ink(const QColor& tone) {
    return readableOn(tone, currentScheme().background);
}

// The resume button's text and icon, waiting or not.
void setResumeLook(QPushButton* start, bool busy) {
    const QString text = busy ? QStringLiteral("Starting\u2026") : QStringLiteral("Start");
    // The text stands for the whole look, so equal text means the icon is right as well and
    // nothing is repainted. A new button has no text yet and therefore gets both.
    if (start->text() == text) return;
    start->setText(text);
    start->setIcon(ui::materialIcon(busy ? QStringLiteral("hourglass_empty") : QStringLiteral("play_arrow")));
}

// Without an ink the button keeps the look of the application style. A valid ink colours the icon,
// the text and the border alike; the single arg fills both places of %1 in the style sheet.
QPushButton* outlined(const QString& icon, const QString& t, QWidget* parent, const char* name,
                      QColor ink = {}) {
    auto* b = new QPushButton(ui::materialIcon(icon, ink), t, parent);
    b->setObjectName(QString::fromLatin1(name));
    if (ink.isValid())
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: 1px solid %1; "
                                        "border-radius: 4px; padding: 5px 12px; }")
                             .arg(ink.name()));
    return b;
}

}  // namespace

// The order matters: the layout and the state must exist before followPalette, because that call
// builds the content at once and the build reads both. The record itself is kept by the state, not
// by the panel.
SyncSourceDetailPanel::SyncSourceDetailPanel(const sync_client::SyncSourceReadV1& source,
                                             const PageServices& services,
                                             std::function<void()> refresh, QWidget* parent,
                                             DetailHooks hooks)
    : QWidget(parent), services_(services), refresh_(std::move(refresh)) {
    setObjectName(QStringLiteral("syncSourceDetailPanel"));
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(16, 16, 16, 16);
    state_ =
        new SourceDetailState(services_.sync, services_.gateway, source, std::move(hooks), this);
    // The callbacks hold a guarded pointer, so a message or a refresh that arrives after the panel
    // is gone does nothing. The refresh callback itself may also be empty, hence the second test.
    QPointer<SyncSourceDetailPanel> self(this);
    state_->onMessage = [self](const QString& t, ui::SnackTone tone) {
        if (self) ui::showSnackBar(self, t, tone);
    };
    state_->onRefresh = [self] {
        if (self && self->refresh_) self->refresh_();
    };
    // All state changes come through this one signal without saying what changed; layoutKey works
    // out afterwards how much has to be redrawn.
    connect(state_, &SourceDetailState::changed, this, &SyncSourceDetailPanel::rebuild);
    // Built now, and made again in the new colours after a theme switch.
    ui::followPalette(this, [](QWidget* w) {
        // The colours are not part of layoutKey, so with the old tree still in content_ a theme
        // switch would pass for an unchanged layout and only set the counts. Emptying content_
        // first forces a full build and leaves nothing to compare with.
        auto* panel = static_cast<SyncSourceDetailPanel*>(w);
        if (QWidget* old = std::exchange(panel->content_, nullptr)) {
            panel->root_->removeWidget(old);
            old->deleteLater();
        }
        panel->rebuild();
    });
}

// Nothing is drawn here. The view follows when the state emits changed, so the record and the
// widgets are updated along the same path as for any other change.
void SyncSourceDetailPanel::setSource(const sync_client::SyncSourceReadV1& source) {
    state_->setSource(source);
}

// Searches only the shown tree, so the buttons of open dialogs are not found. The small info
// buttons beside the status are QToolButtons and are not found either. Null when there is no such
// button at the moment.
QPushButton* SyncSourceDetailPanel::button(const QString& objectName) const {
    return content_ ? content_->findChild<QPushButton*>(objectName) : nullptr;
}

// Compares the exact label text, for example "Owner". The Errors row is found too, because its
// hand-built label carries the same object name as the others.
bool SyncSourceDetailPanel::hasRow(const QString& label) const {
    if (!content_) return false;
    for (auto* l : content_->findChildren<QLabel*>(QStringLiteral("rowLabel")))
        if (l->text() == label) return true;
    return false;
}

// Relies on the "row" property that buildContent puts on each value label. A row may have several
// values: "Default Scope" with a known name gives the name, a line break and the identifier. A
// missing row and an empty value both give an empty string; hasRow tells them apart.
QString SyncSourceDetailPanel::rowValue(const QString& label) const {
    if (!content_) return {};
    for (auto* l : content_->findChildren<QLabel*>(QStringLiteral("rowLabel"))) {
        if (l->text() != label) continue;
        QStringList parts;
        for (auto* v : content_->findChildren<QLabel*>(QStringLiteral("rowValue")))
            if (v->property("row").toString() == label) parts << ui::displayedText(v);
        return parts.join(QLatin1Char('\n'));
    }
    return {};
}

// Makes either banner from one layout: red with a resume button, or amber with a button to the
// scope mappings. It parents to content_, so content_ must already be the tree under construction.
QWidget* SyncSourceDetailPanel::buildBanner(bool paused) {
    const QColor tone = paused ? kRed : kAmber;
    QColor tint = tone;
    tint.setAlphaF(0.08);
    QColor border = tone.lighter(140);
    const ColorScheme scheme = currentScheme();
    // The title stands on the tint, not on the bare background, so the readable ink is worked out
    // against the tone laid over the background at the same 0.08 as the fill.
    const QColor titleInk =
        readableOn(paused ? kRed : kDarkAmber, blended(tone, 0.08, scheme.background));
    auto* banner = new QFrame(content_);
    banner->setObjectName(paused ? QStringLiteral("pausedBanner")
                                 : QStringLiteral("unmappedBanner"));
    // The selector names this one frame. QLabel is itself a QFrame, so a plain QFrame rule would
    // draw the border and the fill around the icon and the texts as well.
    banner->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
            .arg(banner->objectName(), sync_style::rgba(tint), border.name()));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(12, 12, 12, 12);
    auto* icon = new QLabel(banner);
    icon->setPixmap(
        ui::materialIcon(paused ? QStringLiteral("pause_circle") : QStringLiteral("warning"), tone,
                         24)
            .pixmap(24, 24));
    icon->setStyleSheet(QStringLiteral("border: none;"));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    auto* title = boldLabel(
        paused ? QStringLiteral("Sync is paused") : QStringLiteral("Unmapped scopes"), banner);
    title->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(titleInk.name()));
    texts->addWidget(title);
    auto* body =
        ui::plainLabel(paused ? QStringLiteral("This source has errors and will not sync until you "
                                               "resume it. Review the errors below, then "
                                               "press Start to resume.")
                              : unmappedBannerText(state_->source()),
                       banner, "bannerText");
    body->setStyleSheet(QStringLiteral("color: %1; border: none;").arg(scheme.onSurface.name()));
    // The count is part of this sentence. Keeping the label lets setCounters rewrite it in place,
    // so a new count alone does not rebuild the banner.
    if (!paused) counters_.unmappedBanner = body;
    texts->addWidget(body);
    row->addLayout(texts, 1);
    if (paused) {
        auto* start = new QPushButton(banner);
        start->setObjectName(QStringLiteral("resume"));
        setResumeLook(start, state_->resuming());
        start->setEnabled(!state_->resuming());
        connect(start, &QPushButton::clicked, state_, [this] { state_->resume(); });
        row->addWidget(start, 0, Qt::AlignVCenter);
    } else {
        auto* manage = outlined(QStringLiteral("map"), QStringLiteral("Manage Mappings"), banner,
                                "manageMappings", titleInk);
        connect(manage, &QPushButton::clicked, this, [this] {
            QPointer<SyncSourceDetailPanel> self(this);
            // The answer of the dialog is not looked at: the reload follows however it ends,
            // unlike the edit and delete dialogs, which reload only on true. The guard covers a
            // panel destroyed while the dialog was open.
            SyncSourceScopeMappingsDialog::show(this, services_, state_->source())
                .onFinished([self](const auto&) {
                    if (self && self->refresh_) self->refresh_();
                });
        });
        row->addWidget(manage, 0, Qt::AlignVCenter);
    }
    return banner;
}

namespace {

// The widgets a tree shows, in a fixed order; the place a waiting button keeps the keyboard
// at is none of them.
QList<QWidget*> shownWidgets(QWidget* root) {
    // The walk leaves out the root and follows the order in which children were created. A keeper
    // belongs to a button that is waiting just now; a newly built tree has none, so counting it
    // would shift all later positions and spoil the comparison.
    QList<QWidget*> out;
    for (auto* w : root->findChildren<QWidget*>())
        if (!isKeyboardKeeper(w)) out << w;
    return out;
}

// The widgets of a tree in a fixed order, with their kinds and names: two trees of one shape
// differ only in texts and colours.
QStringList shapeOf(QWidget* root) {
    // One entry reads like "QPushButton#resume@pausedBanner": class, object name, name of the
    // parent. An added mapping line makes the list longer, so such trees differ; a new name in the
    // same row leaves it equal.
    QStringList out;
    for (auto* w : shownWidgets(root))
        out << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') +
                   w->objectName() + QLatin1Char('@') +
                   (w->parentWidget() ? w->parentWidget()->objectName() : QString());
    return out;
}

// Carries the texts and styles of `from` onto `to`, a tree of the same shape; what did not
// change is not touched, so a selection or the pointer over a button stays.
void carryOver(QWidget* from, QWidget* to) {
    // Works by position and casts by the kind of the first widget, so both trees must have given
    // equal shapeOf lists. Otherwise a label could be treated as a button.
    const auto source = shownWidgets(from);
    const auto target = shownWidgets(to);
    for (qsizetype i = 0; i < source.size() && i < target.size(); ++i) {
        QWidget* a = source[i];
        QWidget* b = target[i];
        if (a->styleSheet() != b->styleSheet()) b->setStyleSheet(a->styleSheet());
        if (a->toolTip() != b->toolTip()) b->setToolTip(a->toolTip());
        // A button disabled under the keyboard keeps it at its place.
        if (a->testAttribute(Qt::WA_Disabled) != b->testAttribute(Qt::WA_Disabled))
            setButtonEnabled(b, !a->testAttribute(Qt::WA_Disabled));
        if (auto* la = qobject_cast<QLabel*>(a)) {
            auto* lb = static_cast<QLabel*>(b);
            if (la->text() != lb->text()) lb->setText(la->text());
            const auto pa = la->pixmap();
            // The cache key tells whether two pixmaps share the same data without comparing
            // pixels. The null test matters: setting a pixmap clears a label's text, so text
            // labels must never get this far.
            if (!pa.isNull() && pa.cacheKey() != lb->pixmap().cacheKey()) lb->setPixmap(pa);
        } else if (auto* ba = qobject_cast<QAbstractButton*>(a)) {
            auto* bb = static_cast<QAbstractButton*>(b);
            if (ba->text() != bb->text()) bb->setText(ba->text());
            // Icons have no equality of their own, so the cache key stands in for it here too.
            if (ba->icon().cacheKey() != bb->icon().cacheKey()) bb->setIcon(ba->icon());
            if (ba->isChecked() != bb->isChecked()) bb->setChecked(ba->isChecked());
        }
        // The row tag must move along with the text, or rowValue would look the value up under the
        // label it had before.
        if (a->property("row") != b->property("row")) b->setProperty("row", a->property("row"));
    }
}

}  // namespace

// Describes what decides the layout and the fixed texts. The counts, the last update and the
// resuming flag are left out on purpose: setCounters and showResumeState bring those up to date.
// Anything new that buildContent draws must be added either here or there, or its change stays
// invisible.
QString SyncSourceDetailPanel::layoutKey() const {
    const auto& s = state_->source();
    // A flag that is off still adds an empty string, so each field keeps its place and one flag
    // cannot be taken for another. The configuration goes in as a hash, which keeps the key short
    // however long the text is.
    QStringList key{QString::number(s.id()),
                    sync_text::shown(s.name()),
                    sync_text::shown(s.connectorIdentifier()),
                    QString::number(static_cast<int>(s.status())),
                    s.owner() ? sync_text::shown(*s.owner()) : QStringLiteral("-"),
                    state_->showsPausedBanner() ? QStringLiteral("P") : QString(),
                    state_->showsUnmappedBanner() ? QStringLiteral("U") : QString(),
                    state_->showsErrorsRow() ? QStringLiteral("E") : QString(),
                    s.defaultScope() ? sync_text::shown(*s.defaultScope()) : QStringLiteral("-"),
                    state_->defaultScopeName().value_or(QStringLiteral("-")),
                    state_->supportsScopeMapping() ? QStringLiteral("M") : QString(),
                    s.autoassignScopeMapping().value_or(false) ? QStringLiteral("A") : QString(),
                    QString::number(qHash(state_->configText()))};
    // The order of the mappings counts, since they are drawn in that order. The null character
    // parts identifier from uuid, so "ab" with "c" and "a" with "bc" give different keys.
    if (const auto mappings = s.scopeMappings())
        for (const auto& m : *mappings)
            key << sync_text::shown(m.scopeIdentifier()) + QChar(0) +
                       sync_text::shown(m.scopeUuid());
    return key.join(QChar(1));
}

// Writes straight into the labels noted by buildContent, so the pointers must belong to the shown
// tree. Rows and banners that were not built have a null pointer and are passed over.
void SyncSourceDetailPanel::setCounters() {
    const auto& s = state_->source();
    const auto set = [](QLabel* label, const QString& text) {
        if (label) ui::setPlainText(label, text);
    };
    set(counters_.total, QString::number(s.itemsTotal()));
    set(counters_.synchronized, QString::number(s.itemsSynchronized()));
    set(counters_.failed, QString::number(s.itemsFailed()));
    set(counters_.unmapped, QString::number(s.itemsUnmappedScopeCount().value_or(0)));
    set(counters_.unmappedBanner, unmappedBannerText(s));
    set(counters_.errors, state_->errorsText());
    set(counters_.lastUpdate, utcDateText(s.lastUpdate()));
}

// The resuming flag is not in layoutKey, so a start or an end of the wait reaches the button only
// through here. Without the paused banner there is no button and nothing to do.
void SyncSourceDetailPanel::showResumeState() {
    QPushButton* start = button(QStringLiteral("resume"));
    if (!start) return;
    setResumeLook(start, state_->resuming());
    // The same button waits and comes back: the keyboard stays with it.
    setButtonEnabled(start, !state_->resuming());
}

// The content comes first: it may replace the resume button, and the second step has to find the
// one that stays.
void SyncSourceDetailPanel::rebuild() {
    showContent();
    showResumeState();
}

void SyncSourceDetailPanel::showContent() {
    // A pass that changes only counters sets them: nothing else is made or laid out anew.
    const QString key = layoutKey();
    // Both conditions are needed. After a theme switch the key is still the same but content_ is
    // null, and the tree has to be made again.
    if (content_ && key == shownKey_) {
        setCounters();
        return;
    }
    shownKey_ = key;
    // A changed record with the same rows, banners and buttons updates the shown widgets in
    // place: the panel is handed a new record every pass while a source syncs, and a rebuild
    // would reset the scroll, drop a selection and destroy a button under the pointer.
    QWidget* previous = content_;
    // buildContent overwrites these members with pointers into the new tree. They are put aside in
    // case the old tree stays.
    QWidget* const keptPaused = paused_;
    QWidget* const keptUnmapped = unmapped_;
    QLabel* const keptConfig = config_;
    const Counters keptCounters = counters_;
    // buildContent sets the pointers of the optional rows only when it builds those rows. Without
    // this reset, a row that has gone would leave a pointer to its old label.
    counters_ = {};
    // The new tree is built hidden and outside the layout, so nothing flickers while it is
    // compared and perhaps thrown away.
    content_ = new QWidget(this);
    content_->hide();
    buildContent();
    if (previous && shapeOf(previous) == shapeOf(content_)) {
        // For a source renamed from "Alpha" to "Beta" the key differs but the shapes match, so one
        // label gets a new text and the rest stays. The old buttons remain right for the new
        // record, since their handlers read state_->source() when clicked.
        carryOver(content_, previous);
        // The spare tree was never shown and has no handler running, so it can go at once. The
        // members set during its build point into it and must be put back right after.
        delete content_;
        content_ = previous;
        paused_ = keptPaused;
        unmapped_ = keptUnmapped;
        config_ = keptConfig;
        counters_ = keptCounters;
        return;
    }
    // The keyboard inside the old tree goes to the same widget in the new one, else to the
    // panel, where Return does nothing: never on to the next button.
    QWidget* focused = QApplication::focusWidget();
    // The focus is examined before the new tree is shown and the old one removed, because both
    // steps can move it.
    const bool hadKeyboard = previous && focused && previous->isAncestorOf(focused);
    // The widget is found again by its object name, so a focused widget without a name sends the
    // keyboard to the panel.
    const QString focusedName = hadKeyboard ? keptButton(focused)->objectName() : QString();
    const bool waiting = hadKeyboard && isKeyboardKeeper(focused);
    // Repeats the kind of focus the user had: with a visible ring it arrives as if by Tab, so the
    // ring is there again; otherwise no ring appears out of nowhere.
    const Qt::FocusReason reason =
        hadKeyboard && ui::keyboardFocusRingOf(focused) ? Qt::TabFocusReason : Qt::OtherFocusReason;
    // The new tree has to be in the layout and shown before the focus moves, as the test below
    // asks for a visible widget.
    root_->addWidget(content_);
    content_->show();
    if (hadKeyboard) {
        QWidget* same = focusedName.isEmpty() ? nullptr : content_->findChild<QWidget*>(focusedName);
        if (same && same->isVisible()) {
            if (waiting || !same->isEnabled()) {
                // Taken by the button, then held at its place while it waits.
                const bool enabled = same->isEnabled();
                same->setEnabled(true);
                same->setFocus(reason);
                setButtonEnabled(same, enabled);
            } else {
                same->setFocus(reason);
            }
        } else {
            setFocus(Qt::OtherFocusReason);
        }
    }
    // The old tree leaves last, when it no longer holds the keyboard; removed earlier, Qt would
    // pass the focus on by itself. deleteLater keeps it alive until control is back in the event
    // loop, so a handler of one of its buttons can still return.
    if (previous) {
        root_->removeWidget(previous);
        previous->deleteLater();
    }
}

// Fills an empty content_ from the state. The result is either shown or used only as a source of
// texts, so it must not touch the old tree. The order in which widgets are created and their
// object names are what shapeOf compares.
void SyncSourceDetailPanel::buildContent() {
    const auto& s = state_->source();
    const ColorScheme scheme = currentScheme();
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    paused_ = unmapped_ = nullptr;
    if (state_->showsPausedBanner()) {
        paused_ = buildBanner(true);
        column->addWidget(paused_);
        column->addSpacing(16);
    }
    if (state_->showsUnmappedBanner()) {
        unmapped_ = buildBanner(false);
        column->addWidget(unmapped_);
        column->addSpacing(16);
    }
    auto* columns = new QHBoxLayout;
    columns->setSpacing(16);
    column->addLayout(columns, 1);

    // Left: the field rows.
    auto* leftScroll = new QScrollArea(content_);
    leftScroll->setFocusPolicy(Qt::NoFocus);  // its controls take the keyboard, not the frame
    leftScroll->setWidgetResizable(true);
    leftScroll->setFrameShape(QFrame::NoFrame);
    // Has no parent until setWidget hands it to the scroll area below, which then owns it.
    auto* left = new QWidget();
    auto* grid = new QGridLayout(left);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(12);
    grid->setHorizontalSpacing(8);
    grid->setColumnMinimumWidth(0, 180);
    grid->setColumnStretch(1, 1);
    // The next free grid row. Everything placed in the grid moves it on, also the two blocks that
    // do not use addRow.
    int r = 0;
    auto addRow = [&](const QString& label, QWidget* value) {
        auto* l = boldLabel(label, left);
        l->setObjectName(QStringLiteral("rowLabel"));
        l->setFixedWidth(180);
        grid->addWidget(l, r, 0, Qt::AlignTop);
        // findChildren looks only below the widget, so values inside a container are tagged here
        // and a value that is itself the label is tagged by the test that follows.
        for (auto* v : value->findChildren<QLabel*>(QStringLiteral("rowValue")))
            v->setProperty("row", label);
        if (value->objectName() == QStringLiteral("rowValue")) value->setProperty("row", label);
        grid->addWidget(value, r, 1);
        ++r;
    };
    addRow(QStringLiteral("ID"), valueLabel(QString::number(s.id()), left));
    addRow(QStringLiteral("Name"), valueLabel(s.name(), left));
    addRow(QStringLiteral("Connector"), valueLabel(s.connectorIdentifier(), left));
    {
        auto* status = new QWidget(left);
        auto* row = new QHBoxLayout(status);
        row->setContentsMargins(0, 0, 0, 0);
        const QColor c = sourceStatusColor(s.status());
        QColor fill = c;
        fill.setAlphaF(0.2);
        // The chip carries the object name of a value although it sits in a container, so the
        // status text can be read through rowValue like any other row.
        auto* chip = ui::plainLabel(sourceStatusName(s.status()), status, "rowValue");
        chip->setObjectName(QStringLiteral("rowValue"));
        chip->setWordWrap(false);
        QFont f = chip->font();
        f.setPointSize(14);
        chip->setFont(f);
        chip->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %1; "
                                           "border-radius: 4px; padding: 2px 8px;")
                                .arg(inkOnTint(c, 0.2, scheme.background).name(),
                                     sync_style::rgba(fill)));
        row->addWidget(chip);
        // Only these two states have something to act on: an error opens its details, missing
        // credentials open the ownership dialog. Any other status shows the chip alone.
        if (s.status() == sync_client::SyncSourceStatus::error ||
            s.status() == sync_client::SyncSourceStatus::noCredentials) {
            const bool error = s.status() == sync_client::SyncSourceStatus::error;
            auto* info = new QToolButton(status);
            info->setObjectName(error ? QStringLiteral("statusErrorInfo")
                                      : QStringLiteral("statusCredentialsInfo"));
            info->setIcon(ui::materialIcon(QStringLiteral("info"), error ? kRed : kAmber, 22));
            info->setFixedSize(32, 32);
            info->setAutoRaise(true);
            info->setToolTip(error ? QStringLiteral("View error details")
                                   : QStringLiteral("No valid credentials to synchronize data from "
                                                    "this sync source. Click for options."));
            if (error) {
                connect(info, &QToolButton::clicked, this,
                        [this] { SyncSourceErrorDialog::show(this, services_, state_->source()); });
            } else {
                connect(info, &QToolButton::clicked, this, [this] {
                    QPointer<SyncSourceDetailPanel> self(this);
                    // Reloads only when ownership was really taken; closing the dialog leaves the
                    // record as it was.
                    SyncSourceTakeOwnershipDialog::show(this, services_, state_->source())
                        .onValue([self](bool taken) {
                            if (self && taken && self->refresh_) self->refresh_();
                        });
                });
            }
            row->addWidget(info);
        }
        row->addStretch(1);
        addRow(QStringLiteral("Status"), status);
    }
    if (s.owner()) addRow(QStringLiteral("Owner"), valueLabel(*s.owner(), left));
    counters_.total = valueLabel(QString::number(s.itemsTotal()), left);
    addRow(QStringLiteral("Items Total"), counters_.total);
    counters_.synchronized = valueLabel(QString::number(s.itemsSynchronized()), left);
    addRow(QStringLiteral("Items Synchronized"), counters_.synchronized);
    counters_.failed = valueLabel(QString::number(s.itemsFailed()), left);
    addRow(QStringLiteral("Items Failed"), counters_.failed);
    // With a count of 0 the row is left out and its counter stays null, which setCounters passes
    // over.
    if (s.itemsUnmappedScopeCount().value_or(0) > 0) {
        auto* v = valueLabel(QString::number(s.itemsUnmappedScopeCount().value_or(0)), left);
        counters_.unmapped = v;
        v->setStyleSheet(QStringLiteral("color: %1;").arg(ink(kDarkAmber).name()));
        addRow(QStringLiteral("Items Unmapped Scope"), v);
    }
    if (state_->showsErrorsRow()) {
        // Built by hand because the label holds an icon beside its text, while addRow takes a
        // plain string. The object names, the row tag, the width of 180 and the step of r must
        // therefore be repeated here.
        auto* label = new QWidget(left);
        auto* lrow = new QHBoxLayout(label);
        lrow->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel(label);
        icon->setPixmap(ui::materialIcon(QStringLiteral("error"), ink(kRed), 18).pixmap(18, 18));
        lrow->addWidget(icon);
        auto* l = boldLabel(QStringLiteral("Errors"), label);
        l->setObjectName(QStringLiteral("rowLabel"));
        l->setStyleSheet(QStringLiteral("color: %1;").arg(ink(kRed).name()));
        lrow->addWidget(l, 1);
        label->setFixedWidth(180);
        grid->addWidget(label, r, 0, Qt::AlignTop);
        auto* value = new QWidget(left);
        auto* vrow = new QHBoxLayout(value);
        vrow->setContentsMargins(0, 0, 0, 0);
        auto* count = valueLabel(state_->errorsText(), value);
        counters_.errors = count;
        count->setProperty("row", QStringLiteral("Errors"));
        count->setWordWrap(false);
        // Our own short text: it keeps its width beside the button (a value label gives
        // its width away, for the agent's long texts).
        count->setSizePolicy(QSizePolicy::Minimum, count->sizePolicy().verticalPolicy());
        count->setStyleSheet(QStringLiteral("color: %1;").arg(ink(kRed).name()));
        vrow->addWidget(count);
        auto* view = outlined(QStringLiteral("visibility"), QStringLiteral("View Details"), value,
                              "viewErrors", ink(kRed));
        connect(view, &QPushButton::clicked, this,
                [this] { SyncSourceErrorDialog::show(this, services_, state_->source()); });
        vrow->addWidget(view);
        vrow->addStretch(1);
        grid->addWidget(value, r, 1);
        ++r;
    }
    counters_.lastUpdate = valueLabel(utcDateText(s.lastUpdate()), left);
    addRow(QStringLiteral("Last Update"), counters_.lastUpdate);
    if (s.defaultScope()) {
        // With a known name the value has two lines, the name and below it the identifier in a
        // weaker colour. Without one the identifier stands alone in the normal colour.
        auto* value = new QWidget(left);
        auto* vcol = new QVBoxLayout(value);
        vcol->setContentsMargins(0, 0, 0, 0);
        vcol->setSpacing(2);
        if (state_->defaultScopeName())
            vcol->addWidget(valueLabel(*state_->defaultScopeName(), value));
        auto* uuid = valueLabel(*s.defaultScope(), value);
        if (state_->defaultScopeName()) {
            uuid->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.onSurfaceVariant.name()));
        }
        vcol->addWidget(uuid);
        addRow(QStringLiteral("Default Scope"), value);
    }
    if (state_->supportsScopeMapping()) {
        addRow(QStringLiteral("Auto-assign Scope Mapping"),
               valueLabel(s.autoassignScopeMapping().value_or(false) ? QStringLiteral("Yes")
                                                                     : QStringLiteral("No"),
                          left));
        auto* section = new QWidget(left);
        section->setObjectName(QStringLiteral("mappingsSection"));
        auto* scol = new QVBoxLayout(section);
        scol->setContentsMargins(0, 4, 0, 0);
        auto* head = new QHBoxLayout;
        head->addWidget(boldLabel(QStringLiteral("Scope Mappings"), section));
        // Sources without a mapping list and sources with an empty one look the same: "(0)" and no
        // lines.
        const auto mappings = s.scopeMappings();
        const int count = mappings ? static_cast<int>(mappings->size()) : 0;
        auto* n = ui::plainLabel(QStringLiteral("(%1)").arg(count), section, "mappingCount");
        n->setStyleSheet(QStringLiteral("color: %1;").arg(scheme.onSurfaceVariant.name()));
        head->addWidget(n);
        head->addStretch(1);
        auto* manage =
            outlined(QStringLiteral("settings"), QStringLiteral("Manage"), section, "manage");
        connect(manage, &QPushButton::clicked, this, [this] {
            QPointer<SyncSourceDetailPanel> self(this);
            SyncSourceScopeMappingsDialog::show(this, services_, state_->source())
                .onFinished([self](const auto&) {
                    if (self && self->refresh_) self->refresh_();
                });
        });
        head->addWidget(manage);
        scol->addLayout(head);
        if (mappings)
            for (const auto& m : *mappings) {
                // The line holds an identifier and a uuid, so its limit is twice that of a single
                // value: 2 * 300 = 600 characters.
                auto* line = ui::shortPlainLabel(sync_text::shown(m.scopeIdentifier()) +
                                                     QStringLiteral(" \u2192 ") +
                                                     sync_text::shown(m.scopeUuid()),
                                                 2 * kValueChars, section, "mappingLine");
                line->setStyleSheet(QStringLiteral("font-family: monospace;"));
                line->setTextInteractionFlags(Qt::TextSelectableByMouse);
                scol->addWidget(line);
            }
        // The section spans both columns, since it has its own heading and no label at the left.
        grid->addWidget(section, r, 0, 1, 2);
        ++r;
    }
    // The empty row after the last one takes all spare height, which keeps the field rows together
    // at the top. It works only while r stands past the last used row.
    grid->setRowStretch(r, 1);
    leftScroll->setWidget(left);
    columns->addWidget(leftScroll, 1);

    // Right: the configuration above the actions.
    auto* right = new QVBoxLayout;
    auto* rightScroll = new QScrollArea(content_);
    rightScroll->setFocusPolicy(Qt::NoFocus);  // its controls take the keyboard, not the frame
    rightScroll->setWidgetResizable(true);
    rightScroll->setFrameShape(QFrame::NoFrame);
    auto* configPage = new QWidget();
    auto* ccol = new QVBoxLayout(configPage);
    ccol->setContentsMargins(0, 0, 0, 0);
    // Stays null when the source has no configuration, so the member never keeps a label of an
    // earlier tree.
    config_ = nullptr;
    const QString yaml = state_->configText();
    if (!s.configData().empty()) {
        ccol->addWidget(boldLabel(QStringLiteral("Config Data"), configPage));
        // Each line of the configuration wraps within the column, at most kValueChars of it.
        QStringList lines = (yaml.endsWith(QLatin1Char('\n')) ? yaml.chopped(1) : yaml)
                                .left(4 * ui::kShownTextLimit)
                                .split(QLatin1Char('\n'));
        // The whole text was cut before the split, which bounds the number of lines; this bounds
        // the length of each. One closing line break is dropped first, so "a: 1", "b: 2" and a
        // final break give two lines, not a third empty one.
        for (QString& line : lines) line = ui::shownText(line, kValueChars);
        config_ = ui::plainLabel(lines.join(QLatin1Char('\n')), configPage, "configText");
        // As for the values on the left, the column sets the width and a long line wraps instead
        // of widening the page.
        config_->setSizePolicy(QSizePolicy::Ignored, config_->sizePolicy().verticalPolicy());
        config_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        config_->setStyleSheet(
            QStringLiteral(
                "QLabel#configText { font-family: monospace; padding: 12px; border: 1px solid "
                "%1; border-radius: 4px; color: %2; }")
                .arg(scheme.outline.name(), scheme.onSurface.name()));
        ccol->addWidget(config_);
    }
    ccol->addStretch(1);
    rightScroll->setWidget(configPage);
    right->addWidget(rightScroll, 1);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    auto* reset = outlined(QStringLiteral("restart_alt"), QStringLiteral("Reset Items \u22EE"),
                           content_, "resetItems");
    connect(reset, &QPushButton::clicked, this, [this] { showResetItemsDialog(); });
    auto* edit = outlined(QStringLiteral("edit"), QStringLiteral("Edit"), content_, "edit");
    connect(edit, &QPushButton::clicked, this, [this] {
        // The dialog may answer after this panel is gone, so the handler holds a guarded pointer
        // and not this.
        QPointer<SyncSourceDetailPanel> self(this);
        SyncSourceEditDialog::show(this, services_, state_->source()).onValue([self](bool saved) {
            if (self && saved && self->refresh_) self->refresh_();
        });
    });
    auto* remove = new QPushButton(ui::materialIcon(QStringLiteral("delete"), scheme.error),
                                   QStringLiteral("Delete"), content_);
    remove->setObjectName(QStringLiteral("delete"));
    remove->setStyleSheet(dangerButtonStyle());
    connect(remove, &QPushButton::clicked, this, [this] {
        QPointer<SyncSourceDetailPanel> self(this);
        // The panel does not take itself away after a deletion; it only asks for a refresh, and
        // the caller decides what is shown next.
        SyncSourceDeleteDialog::show(this, services_, state_->source())
            .onValue([self](bool deleted) {
                if (self && deleted && self->refresh_) self->refresh_();
            });
    });
    actions->addWidget(reset);
    actions->addWidget(edit);
    actions->addWidget(remove);
    right->addLayout(actions);
    columns->addLayout(right, 1);
}

// Returns as soon as the dialog is shown, with nothing reset yet; the work happens in the handler
// of "Reset". The dialog belongs to the host widget and not to this panel, so it may still be open
// when the panel is gone.
QWidget* SyncSourceDetailPanel::showResetItemsDialog() {
    auto* dialog = new TitledDialog(QStringLiteral("Reset Sync Items"), TitledDialog::hostFor(this),
                                    ui::materialIcon(QStringLiteral("restart_alt"), kOrange));
    dialog->setObjectName(QStringLiteral("resetItemsDialog"));
    useConsoleDialogKeys(dialog);
    auto* body = new QWidget(dialog);
    body->setMaximumWidth(440);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(ui::plainLabel(
        QStringLiteral("Resetting an item clears its sync state so the agent picks it up and "
                       "synchronizes it again on the next pass. Choose which items to reset:"),
        body));
    // The group keeps the two choices exclusive, so the handler needs to ask only one of them.
    auto* group = new QButtonGroup(body);
    auto addChoice = [&](const QString& title, const QString& subtitle, const char* name) {
        auto* radio = new QRadioButton(title, body);
        radio->setObjectName(QString::fromLatin1(name));
        group->addButton(radio);
        column->addWidget(radio);
        auto* sub = ui::plainLabel(subtitle, body);
        sub->setContentsMargins(24, 0, 0, 6);
        column->addWidget(sub);
        return radio;
    };
    auto* failed = addChoice(
        QStringLiteral("Failed items only"),
        QStringLiteral(
            "Re-queue only the items that failed to sync. Already-synced items are left untouched. "
            "(Recommended)"),
        "failedOnly");
    auto* all = addChoice(QStringLiteral("All items"),
                          QStringLiteral("Reset every item, including ones that already synced "
                                         "successfully \u2014 they will all be "
                                         "processed again."),
                          "allItems");
    // One choice is set from the start, so "Reset" always has an answer, and it is the one that
    // touches fewer items.
    failed->setChecked(true);
    dialog->setBody(body);
    auto* cancel = dialog->addAction(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* reset = dialog->addAction(QStringLiteral("Reset"));
    reset->setObjectName(QStringLiteral("confirm"));
    // The text is always white, so here the background is what gets adjusted: the orange is made
    // readable against white, whatever the theme.
    setThemedStyleSheet(reset, [](const ColorScheme&) {
        return QStringLiteral(
                   "QPushButton { background: %1; color: white; border-radius: 4px; padding: 6px "
                   "14px; }")
            .arg(readableOn(kOrange, QColor(Qt::white)).name());
    });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The state lives as long as the panel, which the dialog may outlast. With the state gone,
    // "Reset" only closes the dialog.
    QPointer<SourceDetailState> state(state_);
    // The agent is bound here, when the dialog opens, and not at the click. The reset is thus tied
    // to the agent the user was looking at when choosing.
    connect(reset, &QPushButton::clicked, dialog,
            [dialog, all, state, agent = AgentBinding(services_.sync)] {
                // The choice is read while the dialog is still open, and the dialog is closed
                // before the reset begins, so progress and failures show in the panel and not in
                // here.
                const bool includeSuccessful = all->isChecked();
                dialog->accept();
                if (state) state->resetItems(includeSuccessful, agent);
            });
    // A habitual Return resets nothing: "Reset" takes Tab or a click.
    startOnSafeButton(cancel);
    dialog->QDialog::show();
    return dialog;
}

}  // namespace vardelo::sync_source
