#pragma once

// Pieces the user and group dialogs share: the scope section that follows its load, a
// form row with its rule message, and the headings.

#include <QLabel>
#include <QStackedWidget>
#include <QString>

#include <functional>

#include "screens/user_and_groups_mgmt/user_dialog_model.h"

class QLineEdit;
class QVBoxLayout;

namespace vardelo::admin {

// Progress, the failure text, a fixed text, or the selection (made once its load is done).
class ScopeSection : public QStackedWidget {
    Q_OBJECT
public:
    ScopeSection(QString failureText, QString fixedText, std::function<QWidget*(QWidget*)> makeSelection,
                 QWidget* parent = nullptr);
    void showPhase(LoadPhase phase, bool fixed);
    // The selection control once made.
    QWidget* selection() const { return selection_; }
    QString shownText() const;

private:
    std::function<QWidget*(QWidget*)> makeSelection_;
    QLabel* text_;
    QWidget* progress_;
    QWidget* selection_ = nullptr;
    QString failureText_;
    QString fixedText_;
};

QLabel* heading(const QString& text, QWidget* parent);
// The red rule message under a field (hidden while empty).
QLabel* ruleMessage(const char* name, QWidget* parent);
void setRuleMessage(QLabel* label, const std::optional<QString>& message);
// A label over a field, added to the column.
void addLabelled(QVBoxLayout* column, const QString& label, QWidget* field);

}  // namespace vardelo::admin
