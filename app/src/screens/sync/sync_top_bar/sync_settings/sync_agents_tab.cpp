/*
 * Builds the settings page that lists the sync agents, and the dialog that adds or edits one. A
 * row changes nothing itself: it emits requests, and the tab answers them by calling the
 * ActiveSyncAgentNotifier, probing the agent or opening a dialog. The model's changed signal leads
 * back to rebuild(), which drops the rows and makes new ones, so a row's agent and active mark are
 * set once, at construction. The editor writes to the same model in save() and closes itself only
 * when the model took the values without throwing.
 */
#include "screens/sync/sync_top_bar/sync_settings/sync_agents_tab.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "screens/sync/sync_top_bar/sync_settings/agent_rules.h"
#include "screens/sync/sync_top_bar/sync_settings/tab_parts.h"
#include "services/frame_services.h"
#include "sync/active_sync_agent_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/keyboard_focus.h"
#include "ui_common/palette_follow.h"
#include "ui_common/plain_label.h"
#include "ui_common/snack_bar.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/themed_style.h"
#include "widgets/dialog_keys.h"
#include "widgets/busy_button.h"

namespace vardelo::sync_settings {

using sync_client::SyncAgentConfig;

namespace {

// A small label in a tone (read at every theme switch) on its tint.
QLabel* pill(const QString& text, QColor (*tone)(), QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("pill"));
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPointSize(10);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    // The tint has alpha 38 of 255, about 15 percent, so the text really sits on the tone mixed
    // into the scheme's background. That mixed colour, not the bare tone, is what readableOn() is
    // given to pick the text colour. The border uses the same tone at 153 of 255, or 60 percent.
    setThemedStyleSheet(label, [tone](const ColorScheme& scheme) {
        const QColor color = tone();
        return QStringLiteral(
                   "color: %1; background: rgba(%2, %3, %4, 38); border: 1px solid rgba(%2, %3, "
                   "%4, 153); border-radius: 8px; padding: 0px 6px;")
            .arg(readableOn(color, blended(color, 38 / 255.0, scheme.background)).name())
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue());
    });
    return label;
}

// Without a tone, the icon is drawn in the theme's text colour.
QToolButton* iconButton(const QString& icon, const QString& tip, QColor (*tone)(), QWidget* parent,
                        const char* name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    // The tone is kept as a function rather than a colour, so each run of this callback reads the
    // current theme's value. A colour taken once here would stay behind after a theme switch.
    ui::followPalette(b, [icon, tone](QWidget* w) {
        static_cast<QToolButton*>(w)->setIcon(
            ui::materialIcon(icon, tone ? tone() : currentScheme().onSurface));
    });
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
}

}  // namespace

// ---- row

AgentRow::AgentRow(const SyncAgentConfig& agent, bool active, QWidget* parent)
    : QFrame(parent), agent_(agent), active_(active) {
    // Lays out the radio, then name and pills above the URL, then the three buttons. Nothing here
    // is updated later: when the agent or the active choice changes, the tab makes a new row.
    setObjectName(QStringLiteral("agentRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 8, 8);
    radio_ = new QRadioButton(this);
    radio_->setObjectName(QStringLiteral("activeRadio"));
    radio_->setChecked(active);
    // Each radio sits alone in its own row, so Qt's grouping by parent could not link the rows
    // anyway. Which one is checked follows from active_ alone.
    radio_->setAutoExclusive(false);
    row->addWidget(radio_);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    auto* name = new QLabel(this);
    name->setObjectName(QStringLiteral("agentName"));
    ui::setPlainText(name, agent.name());
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    nameRow->addWidget(name);
    if (agent.builtin()) {
        nameRow->addWidget(pill(
            QStringLiteral("built-in"), [] { return currentScheme().primary; }, this));
        // The pill texts are also kept as strings, so this list has to be filled wherever a pill
        // label is added.
        pills_ << QStringLiteral("built-in");
    }
    if (active) {
        nameRow->addWidget(pill(QStringLiteral("active"), markGreen, this));
        pills_ << QStringLiteral("active");
    }
    nameRow->addStretch(1);
    column->addLayout(nameRow);
    auto* url = new QLabel(this);
    url->setObjectName(QStringLiteral("agentUrl"));
    ui::setPlainText(url, agent.url());
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(mono.pointSizeF() * 0.85);
    url->setFont(mono);
    column->addWidget(url);
    row->addLayout(column, 1);
    test_ = iconButton(QStringLiteral("network_check"), QStringLiteral("Test connection"), nullptr,
                       this, "testConnection");
    edit_ = iconButton(QStringLiteral("edit"), QStringLiteral("Edit"), nullptr, this, "edit");
    if (agent.builtin()) {
        // The button stays in place but disabled, with the reason in its tooltip, so the rows keep
        // the same columns. confirmDelete() refuses built-in agents as well.
        delete_ = iconButton(
            QStringLiteral("delete"), QStringLiteral("Built-in agent cannot be deleted"),
            [] { return currentScheme().onSurfaceVariant; }, this, "delete");
        delete_->setEnabled(false);
    } else {
        delete_ =
            iconButton(QStringLiteral("delete"), QStringLiteral("Delete"), markRed, this, "delete");
    }
    row->addWidget(test_);
    row->addWidget(edit_);
    row->addWidget(delete_);
    // A click toggles the radio before this runs, so it is set back to the row's real state:
    // clicking the active row leaves it checked, and clicking another leaves that one unchecked
    // until a rebuild shows it as active. If activation fails, the radio therefore still tells the
    // truth. setChecked() does not emit clicked, so this does not call itself.
    connect(radio_, &QRadioButton::clicked, this, [this] {
        radio_->setChecked(active_);
        if (!active_) emit activateRequested();
    });
    connect(test_, &QToolButton::clicked, this, &AgentRow::testRequested);
    connect(edit_, &QToolButton::clicked, this, &AgentRow::editRequested);
    connect(delete_, &QToolButton::clicked, this, &AgentRow::deleteRequested);
}

// Makes the whole row a click target, not just the radio. The action waits for the release and
// checks its position, so pressing on the row and dragging off it before letting go does nothing.
// The buttons and the radio handle their own clicks.
void AgentRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        !active_)
        emit activateRequested();
    // A slot may already have run rebuild() during the emit above. This call is still valid
    // because rebuild() removes rows with deleteLater(), which leaves this object alive until
    // control is back in the event loop; a direct delete there would break it.
    QFrame::mouseReleaseEvent(event);
}

// ---- tab

SyncAgentsTab::SyncAgentsTab(ActiveSyncAgentNotifier* model, QWidget* parent)
    : QWidget(parent), model_(model ? model : frameServices().activeSyncAgent) {
    // The page is built once, and only the contents of list_ change later. Without a model from
    // the caller or from the frame services the page still appears, with an empty list and an add
    // button that does nothing.
    setObjectName(QStringLiteral("syncAgentsTab"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus);  // its controls take the keyboard, not the frame
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* card = new QFrame(content);
    card->setObjectName(QStringLiteral("explanationCard"));
    setThemedStyleSheet(
        card, QStringLiteral(
                  "#explanationCard { border: 1px solid palette(mid); border-radius: 10px; }"));
    auto* cardRow = new QHBoxLayout(card);
    auto* info = new QLabel(card);
    info->setPixmap(
        ui::materialIcon(QStringLiteral("info"), palette().highlight().color()).pixmap(24, 24));
    cardRow->addWidget(info, 0, Qt::AlignTop);
    auto* cardText = new QVBoxLayout;
    auto* heading = ui::plainLabel(QStringLiteral("About sync agents"), card);
    QFont semi = heading->font();
    semi.setWeight(QFont::DemiBold);
    heading->setFont(semi);
    cardText->addWidget(heading);
    cardText->addWidget(ui::plainLabel(
        QStringLiteral(
            "A sync agent is the background process that copies data between your local storage "
            "and a "
            "remote server. By default Vardelo talks to an agent running on your own machine."),
        card));
    cardText->addWidget(
        ui::plainLabel(QStringLiteral("If you have a sync agent running on a different machine — "
                                      "for example a shared lab server — "
                                      "you can add it here and switch to it. Only one agent is "
                                      "active at a time; switching reloads "
                                      "the entire sync view against the new agent."),
                       card));
    auto* caveat = ui::plainLabel(
        QStringLiteral("Remote agents currently assume a trusted network. Authentication and "
                       "TLS handling for remote agents are not yet configurable from this "
                       "dialog."),
        card);
    QFont italic = caveat->font();
    italic.setItalic(true);
    caveat->setFont(italic);
    cardText->addWidget(caveat);
    cardRow->addLayout(cardText, 1);
    column->addWidget(card);

    auto* frame = new QFrame(content);
    frame->setObjectName(QStringLiteral("agentsList"));
    setThemedStyleSheet(
        frame,
        QStringLiteral("#agentsList { border: 1px solid palette(mid); border-radius: 10px; }"));
    // Kept as a plain widget pointer because rebuild() starts the Tab order from this frame.
    listFrame_ = frame;
    list_ = new QVBoxLayout(frame);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(0);
    column->addWidget(frame);
    add_ = new QPushButton(ui::materialIcon(QStringLiteral("add")),
                           QStringLiteral("Add sync agent"), content);
    add_->setObjectName(QStringLiteral("addAgent"));
    column->addWidget(add_, 0, Qt::AlignLeft);
    column->addStretch(1);
    // The scroll area takes ownership of the content here. Qt wants the content's layout to be in
    // place before this call, so it comes after the column has been filled.
    scroll->setWidget(content);

    connect(add_, &QPushButton::clicked, this, [this] { openEditor(std::nullopt); });
    // The first rebuild() is called by hand because changed only reports later changes. It uses
    // list_, listFrame_ and add_, so it has to stay after all three are set.
    if (model_) connect(model_, &ActiveSyncAgentNotifier::changed, this, &SyncAgentsTab::rebuild);
    rebuild();
}

// Reads the rows back from the layout, top to bottom, instead of keeping a second list that could
// fall out of step. The separator lines between rows fail the cast and are skipped.
QList<AgentRow*> SyncAgentsTab::rows() const {
    QList<AgentRow*> out;
    for (int i = 0; i < list_->count(); ++i)
        if (auto* row = qobject_cast<AgentRow*>(list_->itemAt(i)->widget())) out << row;
    return out;
}

void SyncAgentsTab::rebuild() {
    // The control of a row that had the keyboard (its radio after Space, say) gets it back
    // in the row made anew for the same agent.
    QString focusedAgent;
    // The position in the controls list below: 0 radio, 1 test, 2 edit, 3 delete; -1 means no row
    // had the keyboard. The list made for the new rows must keep the same order, or focus would
    // return to a different control.
    int focusedControl = -1;
    for (auto* row : rows()) {
        const QList<QWidget*> controls{row->radio(), row->testButton(), row->editButton(),
                                       row->deleteButton()};
        for (int i = 0; i < controls.size(); ++i)
            if (controls[i] && controls[i]->hasFocus()) {
                focusedAgent = row->agent().id();
                focusedControl = i;
            }
    }
    // takeAt() hands over the layout item but not the widget, so the two are freed separately. The
    // widget goes through deleteLater() because this may be running inside a signal sent by that
    // very row.
    while (auto* item = list_->takeAt(0)) {
        if (auto* w = item->widget()) w->deleteLater();
        delete item;
    }
    if (!model_) return;
    const auto agents = model_->agents();
    const QString activeId = model_->activeAgent().id();
    bool first = true;
    // Rows are made after "Add sync agent": the Tab order puts them after the list's frame,
    // so the first Tab from the tab bar reaches them before the button.
    QWidget* previous = listFrame_;
    for (const auto& agent : agents) {
        // A line goes before every row except the first, so three agents give five layout items:
        // row, line, row, line, row.
        if (!first) {
            auto* line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Plain);
            setThemedStyleSheet(line, [](const ColorScheme& c) {
                return QStringLiteral("color: %1;").arg(c.outlineVariant.name());
            });
            list_->addWidget(line);
        }
        first = false;
        auto* row = new AgentRow(agent, agent.id() == activeId);
        // The handler can run long after this loop, so it holds a guarded pointer to the model and
        // its own copy of the id. If the model is gone by then, the click does nothing.
        QPointer<ActiveSyncAgentNotifier> model = model_;
        const QString id = agent.id();
        connect(row, &AgentRow::activateRequested, this, [this, model, id] {
            if (!model) return;
            // setActive() can throw, and an exception must not escape from a slot into Qt's event
            // loop, so it is turned into a message here.
            try {
                model->setActive(id);
            } catch (const std::exception& e) {
                // The stored address is one the agent client refuses (the file was edited).
                ui::showSnackBar(this, QString::fromUtf8(e.what()), ui::SnackTone::failure);
            }
        });
        // These handlers capture the agent by value, since the list being looped over is local to
        // this call.
        connect(row, &AgentRow::testRequested, this, [this, agent] { testConnection(agent); });
        connect(row, &AgentRow::editRequested, this, [this, agent] { openEditor(agent); });
        connect(row, &AgentRow::deleteRequested, this, [this, agent] { confirmDelete(agent); });
        // Adding the row also gives it its parent. This must come before setTabOrder() below,
        // which only links widgets that are in the same window.
        list_->addWidget(row);
        const QList<QWidget*> controls{row->radio(), row->testButton(), row->editButton(),
                                       row->deleteButton()};
        for (QWidget* control : controls) {
            if (!control) continue;
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
        // Focus is matched by agent id, not by position, so it follows the agent if the order
        // changes. If that agent was removed, no row matches and focus is not set here.
        if (id == focusedAgent && focusedControl >= 0 && controls.value(focusedControl))
            controls.value(focusedControl)->setFocus(Qt::OtherFocusReason);
    }
    // Tab walks the rows in their order, then reaches "Add sync agent".
    QWidget::setTabOrder(previous, add_);
}

void SyncAgentsTab::openEditor(const std::optional<SyncAgentConfig>& agent) {
    if (!model_) return;
    // An empty agent opens the dialog for adding, a filled one for editing. open() returns at
    // once, so the result is not handled here: the dialog writes to the model itself and the list
    // follows through changed.
    auto* dialog = new AgentEditorDialog(agent, *model_, TitledDialog::hostFor(this));
    dialog->open();
    dialog->nameField()->setFocus();
}

void SyncAgentsTab::confirmDelete(const SyncAgentConfig& agent) {
    if (agent.builtin()) return;
    // The callback runs when the user confirms, so it carries only a guarded model pointer and the
    // id. It does not touch the tab, which may be gone by then.
    QPointer<ActiveSyncAgentNotifier> model = model_;
    const QString id = agent.id();
    useConsoleDialogKeys(showConfirmationDialog(
        this, QStringLiteral("Delete sync agent"),
        QStringLiteral("Remove \"%1\"? You can add it again later.").arg(agent.name()),
        [model, id](QDialog* dialog) {
            dialog->accept();
            if (model) model->deleteAgent(id);
        }));
}

void SyncAgentsTab::testConnection(const SyncAgentConfig& agent) {
    const QString name = agent.name();
    ui::showSnackBar(this, QStringLiteral("Testing connection to \"%1\"…").arg(name),
                     std::chrono::seconds(1));
    // The probe's answer comes through a callback that may arrive after the settings dialog has
    // closed. The guarded pointer then reads null and the result is dropped.
    QPointer<SyncAgentsTab> self(this);
    probeAgent(agent).onValue([self, name](const ProbeResult& result) {
        if (!self) return;
        // The two-argument arg() used for the failure text fills both places in one pass. An agent
        // named "Lab %2" keeps its name as typed, where two chained calls would put the message
        // inside it.
        if (result.ok)
            ui::showSnackBar(self, QStringLiteral("Connected to \"%1\".").arg(name),
                             ui::SnackTone::success);
        else
            ui::showSnackBar(self,
                             QStringLiteral("Could not reach \"%1\": %2").arg(name, result.message),
                             ui::SnackTone::failure);
    });
}

// ---- editor

AgentEditorDialog::AgentEditorDialog(const std::optional<SyncAgentConfig>& agent,
                                     ActiveSyncAgentNotifier& model, QWidget* parent)
    : TitledDialog(agent ? QStringLiteral("Edit sync agent") : QStringLiteral("Add sync agent"),
                   parent),
      agent_(agent),
      model_(&model) {
    setObjectName(QStringLiteral("agentEditorDialog"));
    useConsoleDialogKeys(this);
    // Opened by a click and typed into at once: the letters right after the click must not
    // reach the window below before a window of its own would be mapped.
    setOpensInsideWindow();
    auto* form = new QWidget;
    form->setFixedWidth(420);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    // Makes an error line that starts hidden, to be placed under its field. save() decides when it
    // shows.
    auto error = [form](const char* name) {
        auto* label = new QLabel(form);
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        setThemedStyleSheet(label, [](const ColorScheme& c) {
            return QStringLiteral("color: %1;").arg(c.error.name());
        });
        label->hide();
        return label;
    };
    column->addWidget(new QLabel(QStringLiteral("Name"), form));
    name_ = new QLineEdit(agent ? agent->name() : QString(), form);
    name_->setObjectName(QStringLiteral("nameField"));
    name_->setPlaceholderText(QStringLiteral("e.g. Lab server"));
    column->addWidget(name_);
    nameError_ = error("nameError");
    column->addWidget(nameError_);
    column->addSpacing(8);
    column->addWidget(new QLabel(QStringLiteral("URL"), form));
    url_ = new QLineEdit(agent ? agent->url() : QStringLiteral("http://"), form);
    url_->setObjectName(QStringLiteral("urlField"));
    url_->setPlaceholderText(QStringLiteral("http://host:10410/"));
    column->addWidget(url_);
    urlError_ = error("urlError");
    column->addWidget(urlError_);
    urlWarning_ = new QLabel(form);
    urlWarning_->setObjectName(QStringLiteral("urlWarning"));
    urlWarning_->setTextFormat(Qt::PlainText);
    urlWarning_->setWordWrap(true);
    setThemedStyleSheet(urlWarning_, [](const ColorScheme& c) {
        return QStringLiteral("color: %1;").arg(readableOn(QColor(0xff, 0x98, 0x00), c.surface).name());
    });
    column->addWidget(urlWarning_);
    // The wrap width is the form's fixed 420 less its side margins, which are 0 here, so the
    // height is asked for at 420. With no warning the least height goes back to 0 and the label is
    // hidden, leaving no gap.
    const auto warn = [this, form] {
        const auto warning = agentUrlWarning(url_->text());
        urlWarning_->setText(warning.value_or(QString()));
        // A dialog does not lay out by height for width: the wrapped lines are asked for
        // as the label's least height, so all of them show and the dialog grows to them.
        const QMargins m = form->layout() ? form->layout()->contentsMargins() : QMargins();
        urlWarning_->setMinimumHeight(
            warning ? urlWarning_->heightForWidth(form->width() - m.left() - m.right()) : 0);
        urlWarning_->setVisible(warning.has_value());
    };
    connect(url_, &QLineEdit::textChanged, this, warn);
    // Run once by hand, since textChanged does not fire for the text the field was created with.
    // An existing agent's address thus shows its warning as soon as the dialog opens.
    warn();
    // Only the URL is locked; the name of a built-in agent can still be changed. save() matches
    // this by neither validating the URL nor passing it on.
    if (agent && agent->builtin()) {
        url_->setEnabled(false);
        fixedNote_ = new QLabel(QStringLiteral("Built-in agent URL is fixed."), form);
        fixedNote_->setObjectName(QStringLiteral("fixedUrlNote"));
        setThemedStyleSheet(fixedNote_, [](const ColorScheme& c) {
            return QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name());
        });
        column->addWidget(fixedNote_);
    }
    setBody(form);
    cancel_ = addAction(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancel"));
    save_ = addAction(QStringLiteral("Save"));
    save_->setObjectName(QStringLiteral("save"));
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &AgentEditorDialog::save);
    ui::setDialogDefault(save_);
    // A typed name or address is asked about before Escape or "Cancel" drops it.
    setHasChanges([this, name = name_->text(), url = url_->text()] {
        return !saving_ && (name_->text() != name || url_->text() != url);
    });
}

void AgentEditorDialog::save() {
    // Ignores a second call while a save is under way, and does nothing if the model is gone.
    if (saving_ || !model_) return;
    // The model's list still holds the edited agent under its old name, so its own id goes along
    // with the new one. A new agent has no id yet and passes an empty string.
    const auto nameProblem =
        validateAgentName(name_->text(), model_->agents(), agent_ ? agent_->id() : QString());
    const bool fixedUrl = agent_ && agent_->builtin();
    const auto urlProblem = fixedUrl ? std::nullopt : validateAgentUrl(url_->text());
    // Both fields are checked before either result is shown, so two mistakes appear together. A
    // field that is now valid has its old message cleared and hidden.
    nameError_->setVisible(nameProblem.has_value());
    nameError_->setText(nameProblem.value_or(QString()));
    urlError_->setVisible(urlProblem.has_value());
    urlError_->setText(urlProblem.value_or(QString()));
    if (nameProblem || urlProblem) return;
    // Set before the model is called, so anything that re-enters save() from there is turned away
    // by the check at the top.
    saving_ = true;
    setButtonEnabled(save_, false);
    setButtonEnabled(cancel_, false);
    save_->setText(QStringLiteral("…"));
    const QString name = name_->text().trimmed();
    const QString url = normalizedAgentUrl(url_->text());
    try {
        // No id means a new agent. For a built-in one the URL is passed as nullopt instead of the
        // field's text, so only the name is handed over.
        if (!agent_)
            model_->addAgent(name, url);
        else
            model_->updateAgent(agent_->id(), name,
                                fixedUrl ? std::nullopt : std::optional<QString>(url));
    } catch (const std::exception& e) {
        // The agent client refuses the address: nothing was changed.
        saving_ = false;
        // Everything set before the attempt is undone, so the user can correct the address and
        // press Save again. The dialog stays open with the typed text in place and the reason
        // under the URL field.
        setButtonEnabled(save_, true);
        setButtonEnabled(cancel_, true);
        save_->setText(QStringLiteral("Save"));
        ui::setPlainText(urlError_, QString::fromUtf8(e.what()));
        urlError_->show();
        return;
    }
    // Reached only when the model call returned normally. saving_ is left true on purpose of
    // closing: the unsaved-changes check then answers no, although the fields differ from their
    // starting texts.
    accept();
}

}  // namespace vardelo::sync_settings
