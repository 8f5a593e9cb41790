#pragma once

// The clipboard behind one interface, so screens copy without touching the system one
// in tests.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace vardelo::ui {

// One item in several forms at once: HTML, a PNG image and plain text (each may be empty).
struct RichClipboardItem {
    QString html;
    QByteArray png;
    QString text;
};

class Clipboard {
public:
    virtual ~Clipboard();
    virtual void setText(const QString& text) = 0;
    virtual void setRichItem(const RichClipboardItem& item) = 0;
};

// The system clipboard (QGuiApplication::clipboard()).
class SystemClipboard : public Clipboard {
public:
    void setText(const QString& text) override;
    void setRichItem(const RichClipboardItem& item) override;
};

// Keeps what was copied.
class RecordingClipboard : public Clipboard {
public:
    void setText(const QString& text) override;
    void setRichItem(const RichClipboardItem& item) override;

    QStringList texts;
    std::vector<RichClipboardItem> items;
};

// The clipboard in use: the system's unless another was set.
Clipboard& clipboard();
// nullptr restores the system one. The caller keeps the clipboard alive while set.
void setClipboard(Clipboard* clipboard);

}  // namespace vardelo::ui
