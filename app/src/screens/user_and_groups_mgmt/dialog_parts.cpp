/*
 * Builds the small widgets that the user and group dialogs share. The scope section is a stack
 * with a progress bar, a text label and a selection control, and showPhase picks the page from the
 * load's phase. The control comes from a callback the first time it is needed, so the callback can
 * rely on the loaded data. The free functions make headings, rule messages and labelled fields,
 * all showing their text as plain text.
 */
#include "screens/user_and_groups_mgmt/dialog_parts.h"

#include <QProgressBar>
#include <QVBoxLayout>

namespace vardelo::admin {

ScopeSection::ScopeSection(QString failureText, QString fixedText, std::function<QWidget*(QWidget*)> makeSelection,
                           QWidget* parent)
    : QStackedWidget(parent),
      makeSelection_(std::move(makeSelection)),
      failureText_(std::move(failureText)),
      fixedText_(std::move(fixedText)) {
    setObjectName(QStringLiteral("scopeSection"));
    auto* bar = new QProgressBar(this);
    // An empty range makes QProgressBar show a busy animation instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    progress_ = bar;
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("scopeSectionText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    // The first page added becomes the current one, so the bar shows even before showPhase is
    // called.
    addWidget(progress_);
    addWidget(text_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

// A fixed text wins over the phase, so with fixed set the selection is not made here.
void ScopeSection::showPhase(LoadPhase phase, bool fixed) {
    if (fixed) {
        text_->setText(fixedText_);
        setCurrentWidget(text_);
    } else if (phase == LoadPhase::loading) {
        setCurrentWidget(progress_);
    } else if (phase == LoadPhase::failed) {
        text_->setText(failureText_);
        setCurrentWidget(text_);
    } else {
        // Made once and kept: a later call shows the same control again, with the choices made in
        // it.
        if (!selection_) {
            selection_ = makeSelection_(this);
            addWidget(selection_);
        }
        setCurrentWidget(selection_);
    }
    // The stack is as high as what it shows.
    for (int i = 0; i < count(); ++i)
        widget(i)->setSizePolicy(QSizePolicy::Preferred, widget(i) == currentWidget() ? QSizePolicy::Preferred
                                                                                       : QSizePolicy::Ignored);
    // A stack's size hint follows its largest page, but pages with the Ignored policy do not
    // count. The parent layout must then be told to ask for the new height.
    adjustSize();
    updateGeometry();
}

QString ScopeSection::shownText() const { return currentWidget() == text_ ? text_->text() : QString(); }

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setBold(true);
    f.setPixelSize(16);
    label->setFont(f);
    return label;
}

QLabel* ruleMessage(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #d32f2f;"));
    label->hide();
    return label;
}

// No message both clears the text and hides the label, so the row takes no room in the form.
void setRuleMessage(QLabel* label, const std::optional<QString>& message) {
    label->setText(message.value_or(QString()));
    label->setVisible(message.has_value());
}

void addLabelled(QVBoxLayout* column, const QString& label, QWidget* field) {
    auto* l = new QLabel(label, field->parentWidget());
    l->setTextFormat(Qt::PlainText);
    column->addWidget(l);
    column->addWidget(field);
}

}  // namespace vardelo::admin
