/*
 * Lays out the form for adding or editing a schema and keeps it in step with the model, which owns
 * the working copy. Typing in a field writes straight into the model, while a change to an
 * attribute's flags or to the list itself alters the model first and then rebuilds the attribute
 * blocks from it. The handlers in a block find their attribute by index, so blocks must not stay
 * in use once the list has shifted. Loading, saving and deleting run in the model, which answers
 * with signals for the busy state, messages, reloads and closing.
 */
#include "screens/schema_mgmt/schema_dialog.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui_common/icons.h"
#include "ui_common/snack_bar.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/themed_style.h"

namespace vardelo {

namespace {
// Applied on both sides of the attribute list, so the pattern field's width below takes it off
// twice.
constexpr int kBlockIndent = 30;
constexpr int kFieldIndent = 35;
constexpr int kValueMaxWidth = 300;

// Adding the child to the row's layout makes the box its parent, so the child is deleted with the
// box. The stretch takes the spare width and keeps the child on the left.
QWidget* indented(QWidget* child, int indent, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(indent, 0, 0, 0);
    row->addWidget(child, 0, Qt::AlignLeft);
    row->addStretch(1);
    return box;
}
}  // namespace

// The title has to be made before the record is moved into the model. This order holds because the
// base class is initialised before the members.
SchemaDialog::SchemaDialog(std::optional<kaplet_client::SchemaReadV3> record,
                           std::function<void()> callback, QWidget* parent,
                           const PageServices& services)
    : TitledDialog(record ? QStringLiteral("Edit Schema: ") + QString::fromStdString(record->name())
                          : QStringLiteral("Add New Schema"),
                   parent),
      model_(std::move(record), std::move(callback), services.gateway) {
    setObjectName(QStringLiteral("schemaDialog"));
    auto* body = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(body);
    bodyColumn->setContentsMargins(0, 0, 0, 0);

    auto* scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("schemaForm"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // 520 in all: the 20 beyond the content width covers the form's right margin of 12 and leaves
    // 8 to spare. The horizontal scroll bar is off, so content wider than the viewport would be
    // cut off.
    scroll->setFixedWidth(kContentWidth + 20);
    scroll->setMinimumHeight(420);
    auto* form = new QWidget(scroll);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(10);

    name_ = new QLineEdit(model_.name, form);
    name_->setObjectName(QStringLiteral("schemaName"));
    name_->setPlaceholderText(QStringLiteral("Name"));
    column->addWidget(name_);

    auto* descriptionLabel = new QLabel(QStringLiteral("Description"), form);
    descriptionLabel->setTextFormat(Qt::PlainText);
    column->addWidget(descriptionLabel);
    description_ = new QPlainTextEdit(form);
    description_->setObjectName(QStringLiteral("schemaDescription"));
    description_->setPlainText(model_.description);
    // Room for three lines of text plus 16 pixels: with a line spacing of 17 the field is 3 * 17 +
    // 16 = 67 high.
    description_->setFixedHeight(description_->fontMetrics().lineSpacing() * 3 + 16);
    column->addWidget(description_);

    auto* restrictRow = new QHBoxLayout;
    restrict_ = new QCheckBox(QStringLiteral("Restrict attributes"), form);
    restrict_->setObjectName(QStringLiteral("restrictAttributes"));
    restrict_->setChecked(model_.schema().restrictAttributes);
    restrictRow->addWidget(restrict_);
    auto* info = new QLabel(form);
    info->setObjectName(QStringLiteral("restrictInfo"));
    info->setPixmap(ui::materialIcon(QStringLiteral("info_outline"), {}, 18).pixmap(18, 18));
    info->setToolTip(QStringLiteral("Only allow the attributes specified below"));
    restrictRow->addWidget(info);
    restrictRow->addStretch(1);
    column->addLayout(restrictRow);

    // Its direct child widgets must be attribute blocks and nothing else, because rebuildForm()
    // discards each one it finds here.
    attributes_ = new QWidget(form);
    attributes_->setObjectName(QStringLiteral("attributes"));
    attributesLayout_ = new QVBoxLayout(attributes_);
    attributesLayout_->setContentsMargins(kBlockIndent, 0, kBlockIndent, 0);
    attributesLayout_->setSpacing(12);
    column->addWidget(attributes_);

    newAttribute_ = new QPushButton(ui::materialIcon(QStringLiteral("add"), {}, 18),
                                    QStringLiteral(" New Attribute"), form);
    newAttribute_->setObjectName(QStringLiteral("newAttribute"));
    newAttribute_->setFlat(true);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return in a text field
    // would then press one. Return in an accepted value has to add a row instead.
    newAttribute_->setAutoDefault(false);
    column->addWidget(newAttribute_, 0, Qt::AlignLeft);
    column->addStretch(1);
    scroll->setWidget(form);
    bodyColumn->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    // For a new schema there is nothing to delete, so delete_ stays null and deleteButton()
    // returns null.
    if (!model_.isNewSchema()) {
        delete_ = new QPushButton(QStringLiteral("Delete Schema"), body);
        delete_->setObjectName(QStringLiteral("deleteSchema"));
        delete_->setFlat(true);
        delete_->setAutoDefault(false);
        styleAsDanger(delete_);
        actions->addWidget(delete_);
        connect(delete_, &QPushButton::clicked, this, &SchemaDialog::askToDelete);
    }
    actions->addStretch(1);
    close_ = new QPushButton(QStringLiteral("Close"), body);
    close_->setObjectName(QStringLiteral("close"));
    close_->setFlat(true);
    submit_ = new QPushButton(QStringLiteral("Submit"), body);
    submit_->setObjectName(QStringLiteral("submit"));
    for (QPushButton* b : {close_, submit_}) {
        b->setAutoDefault(false);
        actions->addWidget(b);
    }
    bodyColumn->addLayout(actions);
    setBody(body);

    // Connected only after the fields have their first values, so filling them does not write back
    // into the model.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& t) { model_.name = t; });
    connect(description_, &QPlainTextEdit::textChanged, this,
            [this] { model_.description = description_->toPlainText(); });
    connect(restrict_, &QCheckBox::toggled, this,
            [this](bool on) { model_.schema().restrictAttributes = on; });
    // This button lies outside the blocks, so they can be rebuilt at once. Handlers of widgets
    // inside a block leave the rebuild to the event loop.
    connect(newAttribute_, &QPushButton::clicked, this, [this] {
        model_.schema().attributes.push_back(Attribute{});
        rebuildForm();
    });
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(submit_, &QPushButton::clicked, this, [this] { model_._onSubmitClicked(); });
    connect(&model_, &SchemaDialogModel::savingChanged, this,
            [this](bool saving) { submit_->setEnabled(!saving); });
    // The clean-up before a save may change the lists that the blocks refer to by index, so the
    // blocks are made again.
    connect(&model_, &SchemaDialogModel::schemaChanged, this, &SchemaDialog::rebuildForm);
    // By the time this arrives the model has taken over the fresh record. The widgets hold their
    // own copies of the texts and flags, so each of them has to be set again.
    connect(&model_, &SchemaDialogModel::reloaded, this, [this] {
        name_->setText(model_.name);
        description_->setPlainText(model_.description);
        restrict_->setChecked(model_.schema().restrictAttributes);
        rebuildForm();
    });
    connect(&model_, &SchemaDialogModel::closeRequested, this, &QDialog::accept);
    // While a save runs the form reports no changes, even though the fields still differ from the
    // values it began with.
    setHasChanges([this] { return !model_.isSaving() && model_.hasChanges(); });
    connect(&model_, &SchemaDialogModel::message, this, [this](const QString& text, bool failure) {
        // The parent is preferred as host because a message can be followed directly by closing,
        // as after a successful deletion; shown on the dialog it would vanish with it.
        QWidget* host = parentWidget() ? parentWidget() : this;
        ui::showSnackBar(host, text, failure ? ui::SnackTone::failure : ui::SnackTone::warning);
    });
    rebuildForm();
    // Comes last, so that the widgets and the connection to reloaded() are in place however soon
    // the read ends.
    model_.load();
}

// Returns null for an index without a block. Blocks waiting for deletion are not found, since
// rebuildForm() has taken their names away.
QWidget* SchemaDialog::attributeBlock(int index) const {
    return attributes_->findChild<QWidget*>(QStringLiteral("attribute%1").arg(index),
                                            Qt::FindDirectChildrenOnly);
}

QCheckBox* SchemaDialog::buildCheckBox(bool flag, std::function<void(bool)> callback,
                                       const QString& label, QWidget* parent, const char* name) {
    auto* box = new QCheckBox(label, parent);
    box->setObjectName(QString::fromLatin1(name));
    // Set before connecting: otherwise a set flag would fire toggled here, which asks for a
    // rebuild, which builds the box again, and so on without end.
    box->setChecked(flag);
    connect(box, &QCheckBox::toggled, this, [this, callback = std::move(callback)](bool on) {
        callback(on);
        // Built again once the click has been delivered: the box itself is replaced.
        QTimer::singleShot(0, this, &SchemaDialog::rebuildForm);
    });
    return box;
}

// The request may come from a widget inside one of the old blocks, so these are not deleted on the
// spot. Until the event loop deletes them they are hidden, which makes the layout pass over them,
// and nameless, so that a lookup by name finds only the new blocks.
void SchemaDialog::rebuildForm() {
    for (QWidget* old :
         attributes_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->setObjectName(QString());
        old->deleteLater();
    }
    // Only a field of this build may take the focus. buildAttributeValues() sets the target at
    // each empty value, so the last empty one in the form wins; with none, the focus is not set
    // here.
    focusTarget_.clear();
    const int count = static_cast<int>(model_.schema().attributes.size());
    for (int i = 0; i < count; ++i) attributesLayout_->addWidget(buildAttributeForm(i));
    if (focusTarget_) focusTarget_->setFocus();
}

QWidget* SchemaDialog::buildAttributeForm(int index) {
    // Good only while the block is being built. Adding or removing attributes can move the
    // vector's elements, so no handler may keep this reference.
    Attribute& a = model_.schema().attributes[static_cast<std::size_t>(index)];
    auto* block = new QWidget(attributes_);
    block->setObjectName(QStringLiteral("attribute%1").arg(index));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* top = new QHBoxLayout;
    auto* name = new QLineEdit(a.name, block);
    // Each block uses the same names for its fields, so a lookup has to start from
    // attributeBlock() to reach the right one.
    name->setObjectName(QStringLiteral("attributeName"));
    name->setPlaceholderText(QStringLiteral("Attribute Name"));
    name->setFrame(false);
    top->addWidget(name, 1);
    auto* remove = new QToolButton(block);
    remove->setObjectName(QStringLiteral("deleteAttribute"));
    remove->setIcon(ui::materialIcon(QStringLiteral("delete")));
    remove->setToolTip(QStringLiteral("Delete attribute"));
    remove->setAutoRaise(true);
    top->addWidget(remove);
    column->addLayout(top);
    auto* divider = new QFrame(block);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    setThemedStyleSheet(divider, QStringLiteral("color: palette(mid);"));
    column->addWidget(divider);

    connect(name, &QLineEdit::textChanged, this, [this, index](const QString& t) {
        model_.schema().attributes[static_cast<std::size_t>(index)].name = t;
    });
    connect(remove, &QToolButton::clicked, this, [this, index] {
        auto& list = model_.schema().attributes;
        // Later attributes move down by one: once index 1 of three is removed, the former index 2
        // is found at 1. The blocks built with the old indexes therefore have to be replaced.
        list.erase(list.begin() + index);
        QTimer::singleShot(0, this, &SchemaDialog::rebuildForm);
    });

    // Looks the attribute up at each call instead of holding a reference, which a reallocation of
    // the vector would leave dangling.
    auto attribute = [this, index]() -> Attribute& {
        return model_.schema().attributes[static_cast<std::size_t>(index)];
    };
    column->addWidget(buildCheckBox(
        a.requiredFlag, [attribute](bool on) { attribute().requiredFlag = on; },
        QStringLiteral("Is required"), block, "isRequired"));
    column->addWidget(buildCheckBox(
        a.acceptedValuesFlag, [attribute](bool on) { attribute().setAcceptedValuesFlag(on); },
        QStringLiteral("Accepted values"), block, "acceptedValues"));
    // The value fields, like the pattern field below, exist only while their flag is set. This is
    // why toggling a box rebuilds the form.
    if (a.acceptedValuesFlag) buildAttributeValues(column, block, index);
    column->addWidget(buildCheckBox(
        a.regexFlag, [attribute](bool on) { attribute().setRegexFlag(on); },
        QStringLiteral("Regex validation"), block, "regexValidation"));
    if (a.regexFlag) {
        // An unset pattern shows as empty text. After an edit the pattern is set, and clearing the
        // field then leaves an empty string, not an unset value.
        auto* pattern = new QLineEdit(a.regexPattern.value_or(QString()), block);
        pattern->setObjectName(QStringLiteral("regexPattern"));
        pattern->setPlaceholderText(QStringLiteral("Regex pattern"));
        // The content width less both block indents, the field indent and 20 more: 500 - 60 - 35 -
        // 20 = 385.
        pattern->setMinimumWidth(kContentWidth - 2 * kBlockIndent - kFieldIndent - 20);
        column->addWidget(indented(pattern, kFieldIndent, block));
        connect(pattern, &QLineEdit::textChanged, this,
                [attribute](const QString& t) { attribute().regexPattern = t; });
    }
    return block;
}

void SchemaDialog::buildAttributeValues(QVBoxLayout* column, QWidget* block, int index) {
    Attribute& a = model_.schema().attributes[static_cast<std::size_t>(index)];
    // The qualified name is needed because this member function hides the free function of the
    // same name.
    const QStringList values = vardelo::buildAttributeValues(a);
    for (int v = 0; v < values.size(); ++v) {
        auto* field = new QLineEdit(values[v], block);
        field->setObjectName(QStringLiteral("value%1").arg(v));
        field->setPlaceholderText(QStringLiteral("Default value"));
        field->setMaximumWidth(kValueMaxWidth);
        // With the minimum equal to the maximum the field is always 300 wide, whatever its text.
        field->setMinimumWidth(kValueMaxWidth);
        column->addWidget(indented(field, kFieldIndent, block));
        connect(field, &QLineEdit::textChanged, this, [this, index, v](const QString& t) {
            auto& list = model_.schema().attributes[static_cast<std::size_t>(index)].acceptedValues;
            // Text for a list that is unset, or for a position past its end, is dropped instead of
            // being written out of range.
            if (list && v < list->size()) (*list)[v] = t;
        });
        connect(field, &QLineEdit::returnPressed, this, [this, index, v] {
            auto& list = model_.schema().attributes[static_cast<std::size_t>(index)].acceptedValues;
            // The new empty value goes right below this one: Return in the first of "a", "b" gives
            // "a", "", "b". The rebuild then puts the focus into the empty field.
            if (list) list->insert(v + 1, QString());
            QTimer::singleShot(0, this, &SchemaDialog::rebuildForm);
        });
        if (values[v].isEmpty()) focusTarget_ = field;
    }
}

// Reached only from the delete button, which exists only for an existing schema, so record() holds
// a value here.
void SchemaDialog::askToDelete() {
    QPointer<SchemaDialog> self = this;
    showConfirmationDialog(
        this, QStringLiteral("Delete schema: ") + QString::fromStdString(model_.record()->name()),
        QStringLiteral("This action will permanently delete the schema."), [self](QDialog* ask) {
            ask->accept();
            // The dialog may be gone by the time the answer comes; the guarded pointer is then
            // null and nothing is deleted.
            if (self) self->model_._deleteSchema();
        });
}

SchemaDialog* openSchemaDialog(QWidget* from, std::function<void()> callback,
                               std::optional<kaplet_client::SchemaReadV3> record,
                               const PageServices& services) {
    auto* dialog = new SchemaDialog(std::move(record), std::move(callback),
                                    TitledDialog::hostFor(from), services);
    dialog->setClosesOnOutsidePress();
    // open() shows the dialog and returns at once, so the caller gets it while it is still on
    // screen and learns of the outcome through the callback.
    dialog->open();
    return dialog;
}

}  // namespace vardelo
