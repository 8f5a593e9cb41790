#pragma once

// The look of an in-page notice ("N files kept on this computer; ...", "The server cannot be
// reached ..."): a warm tint with an ink that reads on it in either theme.

#include <QColor>
#include <QString>

#include "settings/theme_notifier.h"

class QWidget;

namespace vardelo {

struct NoticeColors {
    QColor background;
    QColor text;  // reads 4.5 : 1 on background
    QColor border;
};

// The notice colours of the scheme's theme.
NoticeColors noticeColors(const ColorScheme& scheme);

// The notice, and every label and button inside it, drawn in the current theme's notice
// colours, again after every theme switch. `extra` adds declarations to the notice itself
// ("padding: 6px;").
void styleAsNotice(QWidget* notice, const QString& extra = {});

}  // namespace vardelo
