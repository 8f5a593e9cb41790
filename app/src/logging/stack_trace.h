#pragma once

#include <QString>
#include <QStringList>

namespace vardelo::applog {

// A stack trace as lines of text, one frame a line.
struct StackTrace {
    QStringList frames;

    // The calling thread's stack, without this function's own frame.
    static StackTrace current();
    static StackTrace fromText(const QString& text);
    QString toString() const { return frames.join(QLatin1Char('\n')); }
};

}  // namespace vardelo::applog
