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

// The colour of a message: the neutral dark one, or the sync console's outcome tones
// (green success, orange stop/reset/deletion, red failure, blue information).
enum class SnackTone { neutral, success, warning, failure, info };

// Background colour of a tone, as painted.
QString snackToneColor(SnackTone tone);

// Shows the text (plain text) at the bottom of from's window for the given time. A new
// message on the same window replaces the one shown there.
void showSnackBar(QWidget* from, const QString& text,
                  std::chrono::milliseconds duration = std::chrono::seconds(4));
void showSnackBar(QWidget* from, const QString& text, SnackTone tone,
                  std::chrono::milliseconds duration = std::chrono::seconds(4));

class SnackBarManager : public QObject {
    Q_OBJECT
public:
    static SnackBarManager& instance();

    void show(QWidget* from, const QString& text, std::chrono::milliseconds duration,
              SnackTone tone = SnackTone::neutral);
    // Texts of the messages shown now, oldest first.
    QStringList visibleTexts() const;
    // Tone of the message shown now with this text; neutral when none shows it.
    SnackTone toneOf(const QString& text) const;
    // Closes every message at once.
    void dismissAll();

signals:
    void shown(const QString& text);
    void shownWithTone(const QString& text, vardelo::ui::SnackTone tone);

private:
    struct Entry {
        QPointer<QWidget> window;
        QPointer<QLabel> label;
        QPointer<QTimer> timer;
        SnackTone tone = SnackTone::neutral;
    };
    void prune();
    std::vector<Entry> entries_;
};

}  // namespace vardelo::ui
