#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QStringList>

class QDialog;
class QObject;
class QWidget;

namespace vardelo {

// A form asked, as its page goes, whether typed work would be lost with it, and what the
// sign-in page then calls it ("the dataset editor").
class TypedWork {
  public:
    virtual bool holdsTypedWork() const = 0;
    virtual QString typedWorkName() const = 0;

  protected:
    ~TypedWork() = default;
};

// Ends what a page opened over its window before the window replaces the page: the pop-ups
// and menus opened from it, every dialog of the window (a window of its own or shown inside
// the window), the shades under them and every layer marked kEndsWithPage (tour cards), all
// but what lies in `keep` or in what is marked kOutlivesPage. The dialogs are finished as rejected, without the "Discard changes?"
// question, innermost first. Answers the names of the shown forms that held typed work.
QStringList endPageForms(QWidget* window, const QList<const QObject*>& keep = {});

// Shades the window under a dialog while it shows: the window takes no input meanwhile (keys
// aimed at it go to the dialog), and a press on the shade closes the dialog as its close
// button would. The dialog itself must be
// shown without modality (show(), not open() or exec()), or the shade would be blocked too.
// Returns the shade, or none when the dialog has no parent; it goes with the dialog.
QWidget* installDismissBarrier(QDialog* dialog);

// Shows the dialog inside the window of its parent instead of as a window of its own: a child
// of a shade over that window, centred and as large as its layout asks (within the window).
// The shade takes the window's mouse, its shortcuts and its Tab chain while the dialog shows
// and lies on top of the window (a page put over it takes them back), so it is modal to the
// window; the keyboard is the dialog's as soon as this returns, with no
// window to be mapped first. When it closes, the widget that had the keyboard before gets it
// back. The shade goes with the dialog. False (nothing shown) when the dialog has no parent.
bool showInsideWindow(QDialog* dialog);

// How strongly the shade under a dialog darkens the window, in the dark or the light theme:
// so that the eye sees it in both.
double dialogShadeOpacity(bool dark);

// The window's own title bar marks itself, so that a dialog over the window can leave it
// uncovered.
void markWindowTopBar(QWidget* bar);
// The bottom edge, in the window's coordinates, of the window's visible marked top bar; 0 when
// it has none.
int windowTopBarBottom(const QWidget* window);

// Where a window of its own over the host's window may lie: the window's part of the screen,
// below the window's own title bar (the screen alone while the window is not shown).
QRect dialogRoomOver(const QWidget* host);
// The frame a window manager draws around a window, as it draws it around the host's window.
QMargins windowFrameMargins(const QWidget* host);
// When the dialog shows, it is centred in that room: not over the title bar, where a centring on
// the whole window puts a tall dialog.
void showInRoomOver(QDialog* dialog, QWidget* host);

// A dialog with this property set to true keeps its shade but ignores presses on it (while a
// step runs that must not be interrupted, say).
inline constexpr const char* kKeepsOpenOnOutsidePress = "keepsOpenOnOutsidePress";

}  // namespace vardelo
