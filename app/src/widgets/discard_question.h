#pragma once

// The one question before a form with typed work closes: "Discard changes?" over the form.
// "Keep editing" has the keyboard and keeps the form open with everything typed (so Escape then
// Return loses nothing); "Discard changes" takes Tab or a click and closes it.

#include <QString>
#include <functional>

class QDialog;

namespace vardelo {

class TitledDialog;

// Runs `close` at once when nothing would be lost; else asks over `form` and runs it only on
// "Discard changes". A second request while the question shows does nothing; returns the question.
TitledDialog* closeOrAskDiscard(QDialog* form, bool hasChanges, std::function<void()> close,
                                const QString& text = {});

}  // namespace vardelo
