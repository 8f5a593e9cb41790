/*
 * Builds the two creation forms, one for an object store and one for a bucket in a chosen store,
 * and opens them modally. Edits flow from the widgets into a shared model as they are typed, and
 * the submit button calls the model. The model answers through two signals: changed makes
 * showModel() copy its errors and busy state onto the widgets, and closeRequested accepts the
 * dialog. The destructors tell the model that its dialog is gone, and the two functions at the end
 * tie model, dialog and host window together.
 */
#include "screens/scope_mgmt/storage_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "screens/admin_kit/dialog_parts.h"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "widgets/inline_error_message.h"

namespace vardelo {

namespace kc = kaplet_client;

namespace {

// Makes an empty line edit owned by `parent`. The name is read as Latin-1 and becomes the Qt
// object name, by which findChild() and style sheets can reach the field.
QLineEdit* field(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// Adds a button to the dialog's actions and switches off auto-default, which Qt otherwise turns on
// for push buttons inside a QDialog. With it on, Enter in a text field could press Cancel or
// Submit.
QPushButton* namedAction(TitledDialog* dialog, const QString& text, const char* name) {
    QPushButton* b = dialog->addAction(text);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

}  // namespace

ResourceDialog::ResourceDialog(std::shared_ptr<ResourceDialogModel> model, QWidget* parent)
    : TitledDialog(QStringLiteral("Create a resource"), parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("resourceDialog"));
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // No sideways scrolling: the form is resizable and follows the fixed width of 420, so long
    // forms grow downwards only.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedWidth(420);
    scroll->setMinimumHeight(460);
    auto* form = new QWidget(scroll);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 12, 0);
    column->setSpacing(4);

    name_ = field("resourceName", form);
    admin::addLabelled(column, QStringLiteral("Name"), name_);
    nameError_ = admin::ruleMessage("nameError", form);
    column->addWidget(nameError_);
    type_ = new QComboBox(form);
    type_->setObjectName(QStringLiteral("storeType"));
    // Every entry carries its enum value as item data, and the change handler below reads that
    // data, not the row index. The entries can therefore be reordered without changing what
    // reaches the model. Filling the box makes RUZ current, but the handler is not connected yet,
    // so this writes nothing to the model.
    for (kc::ObjectStoreType t : {kc::ObjectStoreType::RUZ, kc::ObjectStoreType::AWS,
                                  kc::ObjectStoreType::AZURE, kc::ObjectStoreType::SWIFT})
        type_->addItem(QString::fromStdString(wire::enumName(t)), static_cast<int>(t));
    admin::addLabelled(column, QStringLiteral("Object Store Type"), type_);
    endpoint_ = field("endpoint", form);
    admin::addLabelled(column, QStringLiteral("Endpoint"), endpoint_);
    endpointError_ = admin::ruleMessage("endpointError", form);
    column->addWidget(endpointError_);
    region_ = field("region", form);
    admin::addLabelled(column, QStringLiteral("Region (Optional)"), region_);
    accessKey_ = field("accessKey", form);
    admin::addLabelled(column, QStringLiteral("Access Key"), accessKey_);
    accessKeyError_ = admin::ruleMessage("accessKeyError", form);
    column->addWidget(accessKeyError_);
    secretKey_ = field("secretKey", form);
    secretKey_->setEchoMode(QLineEdit::Password);
    admin::addLabelled(column, QStringLiteral("Secret Key"), secretKey_);
    secretKeyError_ = admin::ruleMessage("secretKeyError", form);
    column->addWidget(secretKeyError_);
    public_ = new QCheckBox(QStringLiteral("Public"), form);
    public_->setObjectName(QStringLiteral("public"));
    column->addSpacing(6);
    column->addWidget(public_);
    error_ = new InlineErrorMessage({}, form);
    error_->setObjectName(QStringLiteral("resourceError"));
    error_->hide();
    column->addWidget(error_);
    column->addStretch(1);
    // The scroll area takes ownership of the form here. Qt wants the form's layout to be in place
    // before this call, so it comes after the column has been filled.
    scroll->setWidget(form);
    setBody(scroll);
    cancel_ = namedAction(this, QStringLiteral("Cancel"), "cancel");
    submit_ = namedAction(this, QStringLiteral("Submit"), "submit");

    // The handlers capture a plain pointer; model_ holds a share of the model for as long as the
    // dialog lives. Passing `this` as the context object makes Qt drop the connections together
    // with the dialog.
    ResourceDialogModel* m = model_.get();
    connect(name_, &QLineEdit::textChanged, this, [m](const QString& t) { m->name = t; });
    connect(endpoint_, &QLineEdit::textChanged, this, [m](const QString& t) { m->endpoint = t; });
    connect(region_, &QLineEdit::textChanged, this, [m](const QString& t) { m->region = t; });
    connect(accessKey_, &QLineEdit::textChanged, this, [m](const QString& t) { m->accessKey = t; });
    connect(secretKey_, &QLineEdit::textChanged, this, [m](const QString& t) { m->secretKey = t; });
    connect(type_, &QComboBox::currentIndexChanged, this, [this, m] {
        m->type = static_cast<kc::ObjectStoreType>(type_->currentData().toInt());
    });
    connect(public_, &QCheckBox::toggled, this, [m](bool on) { m->isPublic = on; });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(submit_, &QPushButton::clicked, this, [m] { m->_handleSubmit(); });
    connect(m, &ResourceDialogModel::changed, this, &ResourceDialog::showModel);
    connect(m, &ResourceDialogModel::closeRequested, this, &QDialog::accept);
    // Passes a function and not a value, so the answer reflects the model's fields at the moment
    // of asking.
    setHasChanges([m] { return m->hasChanges(); });
}

// The model is shared and can outlive the dialog if someone else still holds it, so it is told of
// the closing while model_ is still valid.
ResourceDialog::~ResourceDialog() {
    model_->setClosed();
}

// Redraws all the model's feedback at once, whatever part of it changed. The constructor does not
// call it, so the first run comes with the model's first changed signal.
void ResourceDialog::showModel() {
    const ResourceFieldErrors& e = model_->fieldErrors();
    admin::setRuleMessage(nameError_, e.name);
    admin::setRuleMessage(endpointError_, e.endpoint);
    admin::setRuleMessage(accessKeyError_, e.accessKey);
    admin::setRuleMessage(secretKeyError_, e.secretKey);
    // Text and visibility are set separately: without an error the line is emptied and hidden, so
    // an old message cannot linger after a new attempt clears it.
    error_->setMessage(model_->errorText().value_or(QString()));
    error_->setVisible(model_->errorText().has_value());
    // Disabled while a request is under way, so a second click cannot submit the form again; the
    // next changed signal after the request ends has to bring it back.
    submit_->setEnabled(!model_->isSubmitting());
}

const QString NewBucketDialog::kPublicInfo = QStringLiteral(
    "Public buckets can be used by all members of the organization for storing data. \nNote that "
    "this does not "
    "grant access to the data themselves, it only allows other scope admins to assign a scope to "
    "this bucket.");

NewBucketDialog::NewBucketDialog(std::shared_ptr<NewBucketDialogModel> model, QWidget* parent)
    : TitledDialog(QStringLiteral("Create New Bucket"), parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("newBucketDialog"));
    auto* form = new QWidget;
    form->setMinimumWidth(380);
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The resource's name is read once, when the dialog is built; showModel() does not refresh
    // this line.
    resource_ = ui::plainLabel(
        QStringLiteral("Selected Resource: ") + QString::fromStdString(model_->resource().name()),
        form, "selectedResource");
    column->addWidget(resource_);
    name_ = field("bucketName", form);
    admin::addLabelled(column, QStringLiteral("Bucket Name"), name_);
    nameError_ = admin::ruleMessage("bucketNameError", form);
    column->addWidget(nameError_);
    auto* row = new QHBoxLayout;
    public_ = new QCheckBox(form);
    public_->setObjectName(QStringLiteral("isPublic"));
    row->addWidget(public_);
    auto* label = new QLabel(QStringLiteral("Is Public"), form);
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label);
    info_ = new QLabel(form);
    info_->setObjectName(QStringLiteral("publicInfo"));
    info_->setPixmap(ui::materialIcon(QStringLiteral("info_outline"), {}, 18).pixmap(18, 18));
    info_->setToolTip(kPublicInfo);
    row->addWidget(info_);
    row->addStretch(1);
    column->addLayout(row);
    error_ = new InlineErrorMessage({}, form);
    error_->setObjectName(QStringLiteral("bucketError"));
    error_->hide();
    column->addWidget(error_);
    setBody(form);
    cancel_ = namedAction(this, QStringLiteral("Cancel"), "cancel");
    create_ = namedAction(this, QStringLiteral("Create"), "create");

    // Same wiring as in ResourceDialog: a plain pointer kept valid by model_, fields written
    // straight into the model, and its signals coming back to showModel() and accept().
    NewBucketDialogModel* m = model_.get();
    connect(name_, &QLineEdit::textChanged, this, [m](const QString& t) { m->bucketName = t; });
    connect(public_, &QCheckBox::toggled, this, [m](bool on) { m->isPublic = on; });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_, &QPushButton::clicked, this, [m] { m->create(); });
    connect(m, &NewBucketDialogModel::changed, this, &NewBucketDialog::showModel);
    connect(m, &NewBucketDialogModel::closeRequested, this, &QDialog::accept);
    setHasChanges([m] { return m->hasChanges(); });
}

NewBucketDialog::~NewBucketDialog() {
    model_->setClosed();
}

// Here an empty string stands for "no error", unlike ResourceDialog, where the error is an
// optional.
void NewBucketDialog::showModel() {
    admin::setRuleMessage(nameError_, model_->nameError());
    error_->setMessage(model_->errorText());
    error_->setVisible(!model_->errorText().isEmpty());
    create_->setEnabled(!model_->isSubmitting());
}

// The model's only share from here goes into the dialog, and the dialog is parented to the host
// window found for `from`. open() returns at once, so the caller learns of a created resource
// through onSuccess and not from the return value.
ResourceDialog* openAddResourceDialog(QWidget* from, std::function<void()> onSuccess,
                                      const PageServices& services) {
    auto model = std::make_shared<ResourceDialogModel>(services.gateway, std::move(onSuccess));
    auto* dialog = new ResourceDialog(std::move(model), TitledDialog::hostFor(from));
    dialog->setClosesOnOutsidePress();
    dialog->open();
    return dialog;
}

NewBucketDialog* open_new_bucket_dialog(QWidget* from, std::function<void()> onSuccess,
                                        kc::S3ResourceRead resource, const PageServices& services) {
    auto model = std::make_shared<NewBucketDialogModel>(services.gateway, std::move(resource),
                                                        std::move(onSuccess));
    auto* dialog = new NewBucketDialog(std::move(model), TitledDialog::hostFor(from));
    // Set before open(), so that the behaviour is in place when the dialog first appears.
    dialog->setClosesOnOutsidePress();
    dialog->open();
    return dialog;
}

}  // namespace vardelo
