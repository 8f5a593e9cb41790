#include "ui_common/snack_bar.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace vardelo::ui {

namespace {

constexpr int kMargin = 16;
constexpr int kMaxWidth = 560;

void place(QLabel* label) {
    QWidget* window = label->parentWidget();
    if (!window) return;
    const int width = std::min(kMaxWidth, std::max(120, window->width() - 2 * kMargin));
    label->setFixedWidth(width);
    label->adjustSize();
    label->move((window->width() - label->width()) / 2, window->height() - label->height() - kMargin);
    label->raise();
}

// Keeps the message at the bottom while its window is resized.
class Follower : public QObject {
public:
    explicit Follower(QLabel* label) : QObject(label), label_(label) {
        label->parentWidget()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched == label_->parentWidget()) place(label_);
        return false;
    }

private:
    QLabel* label_;
};

}  // namespace

QString snackToneColor(SnackTone tone) {
    switch (tone) {
        case SnackTone::success: return QStringLiteral("#2e7d32");
        case SnackTone::warning: return QStringLiteral("#e65100");
        case SnackTone::failure: return QStringLiteral("#c62828");
        case SnackTone::info: return QStringLiteral("#1565c0");
        case SnackTone::neutral: break;
    }
    return QStringLiteral("#323232");
}

void showSnackBar(QWidget* from, const QString& text, std::chrono::milliseconds duration) {
    SnackBarManager::instance().show(from, text, duration);
}

void showSnackBar(QWidget* from, const QString& text, SnackTone tone, std::chrono::milliseconds duration) {
    SnackBarManager::instance().show(from, text, duration, tone);
}

SnackBarManager& SnackBarManager::instance() {
    static SnackBarManager manager;
    return manager;
}

void SnackBarManager::show(QWidget* from, const QString& text, std::chrono::milliseconds duration,
                           SnackTone tone) {
    if (!from) return;
    QWidget* window = from->window();
    prune();
    // One message per window: the new one replaces the old.
    for (auto& e : entries_) {
        if (e.window == window && e.label) e.label->deleteLater(), e.label = nullptr;
    }
    prune();

    auto* label = new QLabel(window);
    label->setObjectName(QStringLiteral("snackBar"));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setMargin(14);
    label->setStyleSheet(QStringLiteral("QLabel#snackBar { background: %1; color: #f8f8f8; border-radius: 4px; "
                                        "font-size: 14px; }")
                             .arg(snackToneColor(tone)));
    label->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    new Follower(label);
    place(label);
    label->show();

    auto* timer = new QTimer(label);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, label, [this, label] {
        label->hide();
        label->deleteLater();
        for (auto& e : entries_)
            if (e.label == label) e.label = nullptr;
        prune();
    });
    timer->start(duration);
    entries_.push_back({window, label, timer, tone});
    emit shown(text);
    emit shownWithTone(text, tone);
}

QStringList SnackBarManager::visibleTexts() const {
    QStringList out;
    for (const auto& e : entries_)
        if (e.window && e.label && !e.label->isHidden()) out << e.label->text();
    return out;
}

SnackTone SnackBarManager::toneOf(const QString& text) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->window && it->label && !it->label->isHidden() && it->label->text() == text) return it->tone;
    return SnackTone::neutral;
}

void SnackBarManager::dismissAll() {
    for (auto& e : entries_)
        if (e.label) {
            e.label->hide();
            e.label->deleteLater();
        }
    entries_.clear();
}

void SnackBarManager::prune() {
    std::erase_if(entries_, [](const Entry& e) { return !e.window || !e.label; });
}

}  // namespace vardelo::ui
