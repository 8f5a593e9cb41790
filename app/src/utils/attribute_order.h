#pragma once

#include <QString>
#include <QStringList>

namespace vardelo {

// A dataset's attribute keys in display order: the priority keys the dataset has, in the
// priority list's order (each once), then the rest by character codes (no locale rules).
QStringList orderAttributeKeys(const QStringList& keys, const QStringList& priorityKeys);

}  // namespace vardelo
