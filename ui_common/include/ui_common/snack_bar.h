#pragma once

// The short transient message at the bottom of a window.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <vector>

class QWidget;
class QLabel;
class QTimer;

namespace vardelo::ui {

// Shows the text (plain text) at the bottom of from's window for the given time. A new
// message on the same window replaces the one shown there.
void showSnackBar(QWidget* from, const QString& text,
                  std::chrono::milliseconds duration = std::chrono::seconds(4));

class SnackBarManager : public QObject {
    Q_OBJECT
public:
    static SnackBarManager& instance();

    void show(QWidget* from, const QString& text, std::chrono::milliseconds duration);
    // Texts of the messages shown now, oldest first.
    QStringList visibleTexts() const;
    // Closes every message at once.
    void dismissAll();

signals:
    void shown(const QString& text);

private:
    struct Entry {
        QPointer<QWidget> window;
        QPointer<QLabel> label;
        QPointer<QTimer> timer;
    };
    void prune();
    std::vector<Entry> entries_;
};

}  // namespace vardelo::ui
