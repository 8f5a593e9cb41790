#include "widgets/dialog_barrier.h"

#include "widgets/dialog_keys.h"
#include "widgets/themed_style.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QAction>
#include <QPointer>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QWidget>

#include <algorithm>

#include "core/navigator.h"

namespace vardelo {

namespace {

// The shade a dialog's window lies under, in the theme's own strength: a dark window is
// nearly black already, so the shade that a light one shows at a third barely shows on it.
void shadeWithTheTheme(QWidget* shade) {
    const QString selector = QStringLiteral("QWidget#") + shade->objectName();
    setThemedStyleSheet(shade, [selector](const ColorScheme& scheme) {
        return selector + QStringLiteral(" { background: rgba(0, 0, 0, %1); }")
                              .arg(qRound(255 * dialogShadeOpacity(scheme.dark)));
    });
}

class Barrier : public QWidget {
  public:
    Barrier(QWidget* window, QDialog* dialog) : QWidget(window), dialog_(dialog) {
        setObjectName(QStringLiteral("dialogBarrier"));
        setAttribute(Qt::WA_StyledBackground);
        shadeWithTheTheme(this);
        setGeometry(window->rect());
        setProperty(kEndsWithPage, true);
        window->installEventFilter(this);
        // The keyboard is held like the mouse: keys aimed at the covered window go to the dialog.
        qApp->installEventFilter(this);
        show();
        raise();
    }
    ~Barrier() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        const auto type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
            type != QEvent::ShortcutOverride)
            return false;
        auto* target = qobject_cast<QWidget*>(watched);
        if (!target || !dialog_ || !isSeen(this) || !dialog_->isVisible() ||
            target->window() != parentWidget()->window())
            return false;
        if (type == QEvent::ShortcutOverride) {
            // Claimed, so no shortcut of the covered window fires; the key press follows.
            event->accept();
            return true;
        }
        dialog_->activateWindow();
        QWidget* receiver = dialog_->focusWidget() ? dialog_->focusWidget() : dialog_.data();
        const auto* key = static_cast<QKeyEvent*>(event);
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                       static_cast<ushort>(key->count()));
        QCoreApplication::sendEvent(receiver, &copy);
        return true;
    }

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (dialog_ && !dialog_->property(kKeepsOpenOnOutsidePress).toBool()) dialog_->reject();
    }

  private:
    QPointer<QDialog> dialog_;
};

// The layer under a dialog shown inside its window: it covers the window, holds the dialog and
// keeps the window's input away from everything below while the dialog shows.
class InWindowShade : public QWidget {
  public:
    InWindowShade(QWidget* window, QDialog* dialog) : QWidget(window), dialog_(dialog) {
        setObjectName(QStringLiteral("inWindowShade"));
        setAttribute(Qt::WA_StyledBackground);
        shadeWithTheTheme(this);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(window->rect());
        setProperty(kEndsWithPage, true);
        window->installEventFilter(this);
        dialog->installEventFilter(this);
        qApp->installEventFilter(this);
    }
    ~InWindowShade() override { qApp->removeEventFilter(this); }

    void open(QWidget* before) {
        before_ = before;
        // A size its owner gave it stands, as it would for a window (within the window here).
        if (dialog_->testAttribute(Qt::WA_Resized) && !wanted_.isValid()) wanted_ = dialog_->size();
        place();
        show();
        raise();
        dialog_->show();
        place();
        QWidget* window = this->window();
        if (QApplication::activeWindow() != window) window->activateWindow();
        // Opened on its field as a dialog window opens: the field takes the keyboard as if by
        // Tab, so a filled-in line is selected and what is typed replaces it.
        if (!holdsKeyboard()) {
            giveKeyboardToDialog(Qt::TabFocusReason);
        } else if (QWidget* field = QApplication::focusWidget()) {
            QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
            QCoreApplication::sendEvent(field, &in);
        }
    }

    void setMainDefault(QPushButton* button) { mainDefault_ = button; }

    void closed() {
        hide();
        if (before_ && before_->window() == window() && before_->isVisible() && before_->isEnabled())
            before_->setFocus(Qt::OtherFocusReason);
    }

  protected:
    bool event(QEvent* event) override {
        // The dialog's size hint changed (a line shown or hidden): it is laid out anew.
        if (event->type() == QEvent::LayoutRequest) place();
        return QWidget::event(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Resize:
            if (watched == parentWidget()) {
                setGeometry(parentWidget()->rect());
                place();
            }
            break;
        case QEvent::LayoutRequest:
            if (watched == dialog_) place();
            break;
        case QEvent::Hide:
            // Hidden without finishing (hide(), not done()): the shade goes too.
            if (watched == dialog_)
                QMetaObject::invokeMethod(
                    this, [this] { if (dialog_ && dialog_->isHidden() && isVisible()) closed(); },
                    Qt::QueuedConnection);
            break;
        case QEvent::ShortcutOverride:
            // A key typed in the dialog reaches its field: no shortcut of the window below fires.
            if (showing() && inside(watched) && !dialogOwnsShortcut(static_cast<QKeyEvent*>(event))) {
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress:
            // The dialog presses its default on a Return no field took.
            if (watched == dialog_) keepDefault();
            break;
        case QEvent::FocusIn:
            if (showing() && inside(watched)) keepDefault();
            if (auto* w = qobject_cast<QWidget*>(watched);
                showing() && w && w->window() == window() && !inside(w)) {
                // Something below took the keyboard (not the user: the shade holds the mouse).
                QMetaObject::invokeMethod(
                    this, [this] { if (showing() && !holdsKeyboard()) giveKeyboardToDialog(); },
                    Qt::QueuedConnection);
            }
            break;
        default:
            break;
        }
        return false;
    }

    // Tab and Backtab go round the dialog's own stops.
    bool focusNextPrevChild(bool next) override {
        if (!showing()) {
            // The dialog is hiding with the keyboard: it goes back where it came from.
            if (before_ && before_->window() == window() && before_->isVisible() &&
                before_->isEnabled()) {
                before_->setFocus(Qt::OtherFocusReason);
                return true;
            }
            return QWidget::focusNextPrevChild(next);
        }
        QWidget* start = QApplication::focusWidget();
        if (!start || !inside(start)) start = dialog_;
        QWidget* w = start;
        do {
            w = next ? w->nextInFocusChain() : w->previousInFocusChain();
            if (w && inside(w) && isTabStop(w)) {
                w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        } while (w && w != start);
        return true;
    }

    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
    // What the dialog leaves of a key stops here, short of the window below.
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
    void keyReleaseEvent(QKeyEvent* event) override { event->accept(); }

  private:
    // Shown and on top: under a page put over it (or another form's shade) it claims nothing.
    bool showing() const { return dialog_ && dialog_->isVisible() && isSeen(this); }

    bool inside(QObject* object) const {
        for (; object; object = object->parent())
            if (object == dialog_) return true;
        return false;
    }

    void keepDefault() {
        if (mainDefault_ && !mainDefault_->isDefault()) mainDefault_->setDefault(true);
    }

    bool holdsKeyboard() const { return inside(QApplication::focusWidget()); }

    static bool isTabStop(QWidget* w) {
        return (w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() &&
               !w->focusProxy();
    }

    void giveKeyboardToDialog(Qt::FocusReason reason = Qt::OtherFocusReason) {
        if (QWidget* last = dialog_->focusWidget(); last && last->isVisible() && last->isEnabled()) {
            last->setFocus(reason);
            return;
        }
        for (QWidget* w = dialog_->nextInFocusChain(); w && w != dialog_; w = w->nextInFocusChain())
            if (inside(w) && isTabStop(w)) {
                w->setFocus(reason);
                return;
            }
        dialog_->setFocus(reason);
    }

    bool dialogOwnsShortcut(const QKeyEvent* key) const {
        const QKeySequence sequence(key->keyCombination());
        for (const QShortcut* s : dialog_->findChildren<QShortcut*>())
            if (s->isEnabled() && s->keys().contains(sequence)) return true;
        for (const QAction* a : dialog_->findChildren<QAction*>())
            if (a->isEnabled() && a->shortcuts().contains(sequence)) return true;
        return false;
    }

    // As large as the dialog's layout asks, within the window, centred.
    void place() {
        if (!dialog_) return;
        constexpr int kMargin = 8;
        QRect area = rect().marginsRemoved(QMargins(kMargin, kMargin, kMargin, kMargin));
        // Below the window's own title bar, as a window of its own would be.
        area.setTop(std::max(area.top(), windowTopBarBottom(window()) + kMargin));
        const QSize hint = dialog_->sizeHint()
                               .expandedTo(dialog_->minimumSizeHint())
                               .expandedTo(dialog_->minimumSize())
                               .expandedTo(wanted_.isValid() ? wanted_ : QSize(0, 0));
        const int width = std::max(0, std::min(hint.width(), area.width()));
        int height = hint.height();
        if (dialog_->hasHeightForWidth()) height = std::max(height, dialog_->heightForWidth(width));
        height = std::max(0, std::min(height, area.height()));
        const QRect geometry(area.left() + (area.width() - width) / 2,
                             area.top() + (area.height() - height) / 2, width, height);
        if (dialog_->geometry() != geometry) dialog_->setGeometry(geometry);
    }

    QPointer<QDialog> dialog_;
    QPointer<QWidget> before_;
    QPointer<QPushButton> mainDefault_;
    QSize wanted_;
};

}  // namespace

double dialogShadeOpacity(bool dark) {
    return dark ? 0.6 : 0.32;
}

bool showInsideWindow(QDialog* dialog) {
    QWidget* parent = dialog ? dialog->parentWidget() : nullptr;
    if (!parent) return false;
    QPointer<QWidget> before = QApplication::focusWidget();
    auto* shade = dynamic_cast<InWindowShade*>(parent);
    if (!shade) {
        shade = new InWindowShade(parent->window(), dialog);
        // Not a window: no window modality, the shade holds the window's input instead.
        dialog->setWindowModality(Qt::NonModal);
        // Reparenting drops the focus its owner chose inside it (a name field, say): kept.
        const QPointer<QWidget> chosen = dialog->focusWidget();
        dialog->setParent(shade, Qt::Widget);
        if (chosen && dialog->isAncestorOf(chosen)) chosen->setFocus(Qt::OtherFocusReason);
        // Painted on its own: a window gets its background from the window system.
        dialog->setAttribute(Qt::WA_StyledBackground);
        if (dialog->styleSheet().isEmpty()) dialog->setAutoFillBackground(true);
        // Qt keeps one default button per dialog window, and this one is no longer a window:
        // the window's own dialog would take the default from it when its buttons lose the
        // keyboard. The shade gives it back (a focused button is pressed on Return by the
        // titled dialog's own rule).
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            button->setAutoDefault(false);
            if (button->isDefault()) shade->setMainDefault(button);
        }
        QObject::connect(dialog, &QObject::destroyed, shade, &QObject::deleteLater);
        QObject::connect(dialog, &QDialog::finished, shade, [shade] { shade->closed(); });
    }
    if (before && dialog->isAncestorOf(before)) before = nullptr;
    shade->open(before);
    return true;
}

namespace {

bool liesIn(const QObject* object, const QList<const QObject*>& holders) {
    for (; object; object = object->parent())
        if (holders.contains(object) || object->property(kOutlivesPage).toBool()) return true;
    return false;
}

bool belongsTo(const QObject* object, const QWidget* window) {
    for (; object; object = object->parent())
        if (object == window) return true;
    return false;
}

}  // namespace

QStringList endPageForms(QWidget* window, const QList<const QObject*>& keep) {
    QStringList unsaved;
    if (!window) return unsaved;
    // Menus and pop-ups first: a menu's own loop ends before the dialog under it goes.
    for (int guard = 0; guard < 64; ++guard) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup || !belongsTo(popup, window) || liesIn(popup, keep)) break;
        popup->close();
    }
    // Also the hover cards a page shows as windows of their own.
    for (QWidget* w : QApplication::topLevelWidgets())
        if ((w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) && w->isVisible() &&
            belongsTo(w, window) && !liesIn(w, keep))
            w->close();
    // Every dialog, the innermost first, whether a window of its own or shown inside the
    // window: finished as rejected (no question), so its own loop and its shade end too.
    const QList<QDialog*> found = window->findChildren<QDialog*>();
    QList<QPointer<QDialog>> dialogs(found.crbegin(), found.crend());
    for (const QPointer<QDialog>& dialog : dialogs) {
        if (!dialog || liesIn(dialog, keep) || !dialog->isVisible()) continue;
        if (const auto* work = dynamic_cast<const TypedWork*>(dialog.data());
            work && work->holdsTypedWork())
            unsaved << work->typedWorkName();
        dialog->done(QDialog::Rejected);
    }
    // The layers a page put over the window: a form inside the window goes with its shade.
    for (QWidget* layer : window->findChildren<QWidget*>()) {
        if (!layer->property(kEndsWithPage).toBool() || liesIn(layer, keep)) continue;
        layer->hide();
        layer->deleteLater();
    }
    return unsaved;
}

namespace {
constexpr const char* kWindowTopBar = "vardeloWindowTopBar";
}

void markWindowTopBar(QWidget* bar) {
    if (bar) bar->setProperty(kWindowTopBar, true);
}

int windowTopBarBottom(const QWidget* window) {
    if (!window) return 0;
    int bottom = 0;
    for (const QWidget* w : window->findChildren<QWidget*>())
        if (w->property(kWindowTopBar).toBool() && w->isVisible() && w->window() == window)
            bottom = std::max(bottom, w->mapTo(window, QPoint(0, w->height())).y());
    return bottom;
}

QRect dialogRoomOver(const QWidget* host) {
    const QScreen* screen = host ? host->screen() : QGuiApplication::primaryScreen();
    QRect room = screen ? screen->availableGeometry() : QRect();
    const QWidget* window = host ? host->window() : nullptr;
    if (window && window->isVisible()) {
        QRect free = window->geometry();
        free.setTop(free.top() + windowTopBarBottom(window));
        room = room.isValid() ? room.intersected(free) : free;
    }
    return room;
}

QMargins windowFrameMargins(const QWidget* host) {
    const QWidget* window = host ? host->window() : nullptr;
    if (!window || !window->isVisible()) return {};
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    return QMargins(std::max(0, inner.left() - frame.left()), std::max(0, inner.top() - frame.top()),
                    std::max(0, frame.right() - inner.right()),
                    std::max(0, frame.bottom() - inner.bottom()));
}

void showInRoomOver(QDialog* dialog, QWidget* host) {
    if (!dialog || dialog->property("vardeloShownInRoom").toBool()) return;
    dialog->setProperty("vardeloShownInRoom", true);
    QPointer<QWidget> from(host);
    hookEvents(dialog, [dialog, from](QEvent* event) {
        // Before the dialog's own show handling, which centres an unmoved dialog on the window.
        if (event->type() != QEvent::Show || event->spontaneous() || !from || !dialog->isWindow())
            return false;
        const QRect area = dialogRoomOver(from);
        if (!area.isValid()) return false;
        const QSize outer = dialog->size().grownBy(windowFrameMargins(from));
        const int x = std::max(area.left(), area.left() + (area.width() - outer.width()) / 2);
        const int y = std::max(area.top(), area.top() + (area.height() - outer.height()) / 2);
        dialog->move(x, y);
        return false;
    });
}

QWidget* installDismissBarrier(QDialog* dialog) {
    QWidget* parent = dialog ? dialog->parentWidget() : nullptr;
    if (!parent) return nullptr;
    dialog->setModal(false);
    auto* barrier = new Barrier(parent->window(), dialog);
    QObject::connect(dialog, &QObject::destroyed, barrier, &QObject::deleteLater);
    QObject::connect(dialog, &QDialog::finished, barrier, &QWidget::hide);
    // The dialog takes the keyboard when it shows, not the window it covers.
    struct Activate : QObject {
        QDialog* dialog;
        explicit Activate(QDialog* d) : QObject(d), dialog(d) { d->installEventFilter(this); }
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (watched == dialog && event->type() == QEvent::Show) {
                dialog->activateWindow();
                dialog->raise();
            }
            return false;
        }
    };
    new Activate(dialog);
    return barrier;
}

}  // namespace vardelo
