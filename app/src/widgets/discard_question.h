#pragma once

// The one question before a form with typed work closes: "Discard changes?" over the form,
// "Cancel" keeps it open with everything typed, "Discard" closes it.

#include <QString>
#include <functional>

class QDialog;

namespace vardelo {

class TitledDialog;

// Runs `close` at once when nothing would be lost; else asks over `form` and runs it only on
// "Discard". A second request while the question shows does nothing; returns the question.
TitledDialog* closeOrAskDiscard(QDialog* form, bool hasChanges, std::function<void()> close,
                                const QString& text = {});

}  // namespace vardelo
