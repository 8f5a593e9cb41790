#include "widgets/notice_style.h"

#include <QWidget>

#include "widgets/themed_style.h"

namespace vardelo {

namespace {

const QColor kAmber(0xFF, 0xB7, 0x4D);
const QColor kLightTint(0xFF, 0xF4, 0xE5);
const QColor kLightInk(0x66, 0x3C, 0x00);

}  // namespace

NoticeColors noticeColors(const ColorScheme& scheme) {
    NoticeColors c;
    if (scheme.dark) {
        // A dim amber over the dark surface, the ink a light shade of the same amber.
        c.background = blended(kAmber, 0.16, scheme.surface);
        c.text = readableOn(kAmber, c.background);
        c.border = blended(kAmber, 0.5, scheme.surface);
    } else {
        c.background = kLightTint;
        c.text = readableOn(kLightInk, c.background);
        c.border = kAmber;
    }
    return c;
}

void styleAsNotice(QWidget* notice, const QString& extra) {
    if (!notice) return;
    notice->setAttribute(Qt::WA_StyledBackground);
    // The notice by its name when it has one, so that the sheet's frame stays on it alone.
    const QString self = notice->objectName().isEmpty()
                             ? QString::fromLatin1(notice->metaObject()->className())
                             : QLatin1Char('#') + notice->objectName();
    setThemedStyleSheet(notice, [self, extra](const ColorScheme& scheme) {
        const NoticeColors c = noticeColors(scheme);
        // Labels and buttons inside take the ink too: otherwise they keep the palette's text
        // colour, near-white in the dark theme.
        return QStringLiteral(
                   "%1 { background: %2; color: %3; border: 1px solid %4; border-radius: 4px; %5 }"
                   "%1 QLabel, %1 QToolButton, %1 QPushButton { color: %3; background: transparent; "
                   "border: none; }"
                   "%1 QToolButton:hover, %1 QPushButton:hover { text-decoration: underline; }"
                   "%1 QToolButton:focus, %1 QPushButton:focus { border: 1px solid %3; "
                   "border-radius: 3px; }")
            .arg(self, c.background.name(), c.text.name(), c.border.name(), extra);
    });
}

}  // namespace vardelo
