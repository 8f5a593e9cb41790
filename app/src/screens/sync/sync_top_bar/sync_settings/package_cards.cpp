/*
 * Builds the two kinds of package card: one offers a package with a single action button, the
 * other shows an installed connector or converter with a menu. On the first, a click goes through
 * handleAction to the caller's onAction_, and follow keeps the card busy until the returned future
 * finishes, with a snack bar on failure. On the second, contentOf turns either record type into
 * one Content, build lays it out once and remembers the labels, and update later rewrites those
 * labels in place. When the new content would need a different layout, update returns false and
 * changes nothing. Both kinds share the helpers for icon, labels and frame.
 */
#include "screens/sync/sync_top_bar/sync_settings/package_cards.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "screens/sync/sync_top_bar/sync_settings/packages_state.h"
#include "screens/sync/sync_top_bar/sync_settings/tab_parts.h"
#include "ui_common/elided_label.h"
#include "ui_common/flow_layout.h"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "ui_common/snack_bar.h"
#include "utils/error_texts.h"
#include "utils/qt_text.h"
#include "widgets/themed_style.h"
#include "widgets/busy_button.h"

namespace vardelo::sync_settings {

namespace {

// The fill is the accent at alpha 26 of 255, about a tenth, so the icon in the full accent stands
// out on it. Only the accent's red, green and blue go into the sheet; an alpha of its own would
// not show in the fill.
QLabel* iconBox(const QString& icon, const QColor& accent, QWidget* parent) {
    auto* box = new QLabel(parent);
    box->setFixedSize(40, 40);
    box->setAlignment(Qt::AlignCenter);
    box->setPixmap(ui::materialIcon(icon, accent).pixmap(24, 24));
    setThemedStyleSheet(box, QStringLiteral("background: rgba(%1, %2, %3, 26); border-radius: 8px;")
                                 .arg(accent.red())
                                 .arg(accent.green())
                                 .arg(accent.blue()));
    return box;
}

// kChipWidth is in pixels, the other bounds count characters.
constexpr int kChipWidth = 240;
constexpr int kNameChars = 200;
constexpr int kDescriptionChars = 600;
// A version is a short text: the chip never widens the card past its menu button.
constexpr int kVersionChars = 40;

// limit: the most characters laid out, 0 for the shared bound.
QLabel* selectable(const QString& text, QWidget* parent, const char* name = nullptr,
                   int limit = 0) {
    auto* label = limit > 0 ? ui::shortPlainLabel(text, limit, parent, name)
                            : ui::plainLabel(text, parent, name);
    // This replaces the label's whole set of interaction flags: the text can be selected with the
    // mouse, not with the keyboard.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Returns the label it was given, so the call can wrap the one that makes the label. The color
// comes from a function of the scheme, not from a fixed string.
QLabel* muted(QLabel* label) {
    setThemedStyleSheet(label, [](const ColorScheme& c) {
        return QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name());
    });
    return label;
}

// The chip of a converter or a version: the theme's text on its raised surface.
QString neutralChipStyle(const ColorScheme& c) {
    return QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px 8px;")
        .arg(c.surfaceContainerHighest.name(), c.onSurface.name());
}

// The sheet selects by object name, so name and selector must stay the same text. Without the
// selector the border and background would also fall on the labels inside the card, since a bare
// sheet reaches child widgets.
void styleCard(QFrame* card) {
    card->setFrameShape(QFrame::StyledPanel);
    card->setObjectName(QStringLiteral("packageCard"));
    setThemedStyleSheet(card, QStringLiteral("#packageCard { border: 1px solid palette(mid); "
                                             "border-radius: 10px; background: palette(base); }"));
}

}  // namespace

// The package parameter is moved into package_ first, so the body must read package_ and not the
// parameter. Index URL, description and converters get a widget only when there is something to
// show.
AvailablePackageCard::AvailablePackageCard(sync_client::DefaultPackage package, const QString& icon,
                                           const QColor& accentColor, const QString& actionLabel,
                                           std::function<rest::Future<rest::Unit>()> onAction,
                                           QStringList missingConverters, QWidget* parent)
    : QFrame(parent),
      package_(std::move(package)),
      actionLabel_(actionLabel),
      onAction_(std::move(onAction)) {
    styleCard(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(iconBox(icon, accentColor, this), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    // A name or address takes a few lines at most, the description a paragraph; tooltips hold
    // more of them.
    auto* title = selectable(package_.displayName(), this, "displayName", kNameChars);
    // font() hands out a read-only reference, so a copy is changed and set back.
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    column->addWidget(title);
    column->addWidget(muted(selectable(package_.packageName(), this, "packageName", kNameChars)));
    // Where the agent would fetch the package from, so the user sees it before installing.
    if (package_.indexUrl())
        column->addWidget(muted(selectable(*package_.indexUrl(), this, "indexUrl", kNameChars)));
    if (!package_.description().isEmpty()) {
        auto* description =
            ui::shortPlainLabel(package_.description(), kDescriptionChars, this, "description");
        setThemedStyleSheet(description, [](const ColorScheme& c) {
            return QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name());
        });
        column->addWidget(description);
    }
    if (package_.converters() && !package_.converters()->isEmpty()) {
        auto* chipBox = new QWidget(this);
        auto* flow = new ui::FlowLayout(chipBox, QMargins(), 6, 4);
        for (const auto& id : *package_.converters()) {
            // missingConverters is matched against this short name, not the full id, so the caller
            // has to pass short names too.
            const QString name = converterShortName(id);
            // A chip is one line at most kChipWidth wide; a longer name ends in "…".
            auto* chip = new ui::ElidedLabel(name, chipBox);
            chip->setMaximumWidth(kChipWidth);
            chip->setObjectName(QStringLiteral("converterChip"));
            // The font is set before the tooltip choice below, because sizeHint() there measures
            // the name in the chip's font. A missing converter gets the "Not installed yet"
            // tooltip even when its name is too long for the chip.
            QFont f = chip->font();
            f.setPixelSize(11);
            chip->setFont(f);
            const bool missing = missingConverters.contains(name);
            if (missing)
                chip->setToolTip(QStringLiteral("Not installed yet"));
            else if (chip->sizeHint().width() > kChipWidth)
                ui::setPlainToolTip(chip, name);
            if (missing) {
                // Set on both branches, so the property can be read on each chip whatever its
                // state.
                chip->setProperty("missing", true);
                setThemedStyleSheet(chip, [](const ColorScheme& c) {
                    // The text color is worked out against what the eye sees behind it: the amber
                    // fill at 38 of 255, about 15 %, over the card surface. The alpha in the sheet
                    // and the one given to blended must therefore change together.
                    const QColor orange(0xe6, 0x51, 0x00);
                    return QStringLiteral(
                               "background: rgba(255, 152, 0, 38); color: %1; border-radius: 8px; "
                               "padding: 2px 8px;")
                        .arg(readableOn(
                                 orange,
                                 blended(QColor(255, 152, 0), 38 / 255.0, c.surfaceContainerLow), 6)
                                 .name());
                });
            } else {
                chip->setProperty("missing", false);
                setThemedStyleSheet(chip, neutralChipStyle);
            }
            flow->addWidget(chip);
            chips_ << chip;
        }
        column->addWidget(chipBox);
    }
    // The stretch of 1 gives spare width to the texts; the icon and the button keep their own
    // size.
    row->addLayout(column, 1);
    action_ = new QPushButton(this);
    action_->setObjectName(QStringLiteral("cardAction"));
    row->addWidget(action_, 0, Qt::AlignVCenter);
    connect(action_, &QPushButton::clicked, this, &AvailablePackageCard::handleAction);
    // Gives the button its first text and icon, so it has to come after action_ is made.
    setBusy(false);
}

// The single place that sets busy_ and the button's look, so the two cannot drift apart. The label
// "Update" is matched exactly, case included; with any other label the card shows the download
// icon and "Installing...".
void AvailablePackageCard::setBusy(bool busy) {
    busy_ = busy;
    const bool update = actionLabel_ == QLatin1String("Update");
    setButtonEnabled(action_, !busy);
    if (busy) {
        action_->setText(update ? QStringLiteral("Updating...") : QStringLiteral("Installing..."));
        action_->setIcon(ui::materialIcon(QStringLiteral("hourglass_empty"), {}, 16));
    } else {
        // A button takes a single "&" as a shortcut mark, so each one is doubled: "Get A&B" is set
        // as "Get A&&B" and reads "Get A&B". The replacement works on a copy, since replace()
        // changes its string and actionLabel_ is still needed as it is.
        action_->setText(QString(actionLabel_).replace(QLatin1Char('&'), QStringLiteral("&&")));
        action_->setIcon(
            ui::materialIcon(update ? QStringLiteral("update") : QStringLiteral("download")));
    }
}

// Runs the action at most once at a time. The card is marked busy before onAction_ is called, so a
// second click that arrives during that call returns at the guard.
void AvailablePackageCard::handleAction() {
    if (busy_) return;
    setBusy(true);
    rest::Future<rest::Unit> run;
    try {
        run = onAction_();
    } catch (...) {
        // A throw, also the one from an empty onAction_, becomes a failed future. Start errors and
        // later errors thus take the same way through follow, which reports them and frees the
        // button.
        run = rest::Future<rest::Unit>::failed(std::current_exception());
    }
    follow(std::move(run));
}

// Sets busy itself, so it does not rely on handleAction having done so. The future may outlive the
// card: the QPointer turns null when the card is deleted, and the callback then ends before
// touching anything or showing a message.
void AvailablePackageCard::follow(rest::Future<rest::Unit> run) {
    setBusy(true);
    QPointer<AvailablePackageCard> self(this);
    // Lower case because it stands inside a sentence: "Update" gives "Failed to update: …".
    const QString verb = actionLabel_.toLower();
    run.onFinished([self, verb](const rest::Future<rest::Unit>& f) {
        if (!self) return;
        if (f.hasError())
            ui::showSnackBar(
                self,
                QStringLiteral("Failed to %1: %2").arg(verb, extractApiErrorMessage(f.error())),
                ui::SnackTone::failure);
        // Reached after success and failure alike, so the button can be pressed again either way.
        self->setBusy(false);
    });
}

namespace {

// The path row is there only when the connector has a path, so the list has three rows or four.
// That count is part of what update compares.
InstalledPackageCard::Content contentOf(const sync_client::ConnectorRead& c) {
    std::vector<std::pair<QString, QString>> rows{
        {QStringLiteral("Identifier"), q(c.identifier())}};
    if (c.packagePath()) rows.emplace_back(QStringLiteral("Package Path"), q(*c.packagePath()));
    rows.emplace_back(
        QStringLiteral("Sync Module"),
        q(c.syncModuleName()) + QStringLiteral(" (Class: ") + q(c.syncModuleClass()) + ")");
    rows.emplace_back(
        QStringLiteral("Config Module"),
        q(c.configModuleName()) + QStringLiteral(" (Class: ") + q(c.configModuleClass()) + ")");
    return {q(c.connectorName()), q(c.packageName()), c.packageVersion(), rows};
}

// A converter has no display name here, so its identifier is the title. Module name and class are
// joined by a dot: "pkg.mod" and "Conv" give "pkg.mod.Conv". The list has one row, or two with a
// module path.
InstalledPackageCard::Content contentOf(const sync_client::ConverterRead& c) {
    std::vector<std::pair<QString, QString>> rows{
        {QStringLiteral("Module"), q(c.moduleName()) + "." + q(c.moduleClass())}};
    if (c.modulePath()) rows.emplace_back(QStringLiteral("Module Path"), q(*c.modulePath()));
    return {q(c.identifier()), q(c.packageName()), c.packageVersion(), rows};
}

// limit: the most characters shown, as the label was made with (0: the shared bound).
void setIfChanged(QLabel* label, const QString& text, int limit = 0) {
    // An unchanged text keeps the user's selection in it (setPlainText leaves it alone).
    const QString shown = limit > 0 ? ui::shownText(text, limit) : text;
    ui::setPlainText(label, shown);
    if (shown.size() != text.size()) {
        label->setProperty("fullText", text);
        ui::setPlainToolTip(label, text);
    }
}

}  // namespace

InstalledPackageCard::InstalledPackageCard(const sync_client::ConnectorRead& c, QWidget* parent)
    : QFrame(parent) {
    // The last argument is the pixel width of the row labels; a fixed one makes the values line up
    // from card to card.
    build(QStringLiteral("storage"), QColor("#1e88e5"), contentOf(c), 120);
}

InstalledPackageCard::InstalledPackageCard(const sync_client::ConverterRead& c, QWidget* parent)
    : QFrame(parent) {
    build(QStringLiteral("transform"), QColor("#8e24aa"), contentOf(c), 100);
}

bool InstalledPackageCard::update(const sync_client::ConnectorRead& connector) {
    return update(contentOf(connector));
}

bool InstalledPackageCard::update(const sync_client::ConverterRead& converter) {
    return update(contentOf(converter));
}

// Returns true when the card now shows the content, false when its layout does not fit. Package
// name, presence of a version, and number and order of the row labels must match; the title, the
// version text and the values may differ. So "1.0" to "1.1" is done in place, while a connector
// that gains a path goes from three rows to four and gets false. All checks come before the first
// write, so a refused card keeps its old texts whole.
bool InstalledPackageCard::update(const Content& content) {
    if (content.packageName != packageName_ || content.version.has_value() != (version_ != nullptr))
        return false;
    // Must precede the loop below, which indexes detailLabels_ by the positions of the new rows.
    if (content.rows.size() != static_cast<std::size_t>(detailLabels_.size())) return false;
    for (std::size_t i = 0; i < content.rows.size(); ++i)
        if (content.rows[i].first != detailLabels_[static_cast<int>(i)]) return false;
    // The limits have to be those build made the labels with, or a refresh would cut the texts at
    // another length.
    setIfChanged(title_, content.title, kNameChars);
    // The check on top made sure that a version label and a version value exist together, so the
    // value can be read here.
    if (version_) setIfChanged(version_, QStringLiteral("v") + q(*content.version), kVersionChars);
    for (std::size_t i = 0; i < content.rows.size(); ++i)
        setIfChanged(values_[static_cast<int>(i)], content.rows[i].second);
    return true;
}

// The text as shown: with the leading "v", cut at kVersionChars, and empty when the card has no
// version.
QString InstalledPackageCard::versionText() const {
    return version_ ? version_->text() : QString();
}

// Runs once, from a constructor. It stores what update later works on: packageName_, title_,
// version_, detailLabels_ and values_. The version chip is made only for content that has a
// version.
void InstalledPackageCard::build(const QString& icon, const QColor& accent, const Content& content,
                                 int labelWidth) {
    const QString& title = content.title;
    const QString& packageName = content.packageName;
    const auto& version = content.version;
    const auto& rows = content.rows;
    packageName_ = packageName;
    styleCard(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(iconBox(icon, accent, this));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* titleLabel = selectable(title, this, "cardTitle", kNameChars);
    title_ = titleLabel;
    QFont bold = titleLabel->font();
    bold.setWeight(QFont::DemiBold);
    titleLabel->setFont(bold);
    names->addWidget(titleLabel);
    names->addWidget(muted(selectable(packageName, this, "packageName", kNameChars)));
    header->addLayout(names, 1);
    if (version) {
        version_ =
            selectable(QStringLiteral("v") + q(*version), this, "versionChip", kVersionChars);
        // Keeps the chip on one line; together with the character limit this bounds its size in
        // the header.
        version_->setWordWrap(false);
        setThemedStyleSheet(version_, neutralChipStyle);
        header->addWidget(version_, 0, Qt::AlignVCenter);
    }
    more_ = new QToolButton(this);
    more_->setObjectName(QStringLiteral("moreButton"));
    more_->setIcon(ui::materialIcon(QStringLiteral("more_vert")));
    more_->setAutoRaise(true);
    more_->setToolTip(QStringLiteral("More"));
    menu_ = new QMenu(this);
    auto* update =
        menu_->addAction(ui::materialIcon(QStringLiteral("update")), QStringLiteral("Update"));
    update->setData(QStringLiteral("update"));
    auto* uninstall = menu_->addAction(ui::materialIcon(QStringLiteral("delete"), markRed()),
                                       QStringLiteral("Uninstall"));
    uninstall->setData(QStringLiteral("uninstall"));
    connect(update, &QAction::triggered, this, &InstalledPackageCard::updateRequested);
    connect(uninstall, &QAction::triggered, this, &InstalledPackageCard::uninstallRequested);
    // Popped up rather than run, so nothing waits inside the click.
    connect(more_, &QToolButton::clicked, this,
            [this] { menu_->popup(more_->mapToGlobal(QPoint(0, more_->height()))); });
    header->addWidget(more_, 0, Qt::AlignVCenter);
    column->addLayout(header);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(4);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(12);
    int r = 0;
    for (const auto& [label, value] : rows) {
        auto* l = muted(ui::plainLabel(label, this));
        l->setFixedWidth(labelWidth);
        auto* v = selectable(value, this);
        v->setFont(mono);
        grid->addWidget(l, r, 0, Qt::AlignTop);
        grid->addWidget(v, r, 1);
        // Both lists grow by one entry per row, in the order of the rows, so index i means the
        // same row in each; update relies on that.
        detailLabels_ << label;
        values_ << v;
        ++r;
    }
    // Spare width goes to the values, while the labels stay at labelWidth.
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
}

}  // namespace vardelo::sync_settings
