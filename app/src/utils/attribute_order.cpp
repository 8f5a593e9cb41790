#include "utils/attribute_order.h"

#include <QSet>
#include <algorithm>

namespace vardelo {

QStringList orderAttributeKeys(const QStringList& keys, const QStringList& priorityKeys) {
    QSet<QString> remaining(keys.begin(), keys.end());
    QStringList ordered;
    ordered.reserve(remaining.size());
    for (const QString& key : priorityKeys) {
        if (remaining.remove(key)) ordered.append(key);
    }
    QStringList rest(remaining.begin(), remaining.end());
    // QString's operator< compares UTF-16 code units, so capitals come before small letters.
    std::sort(rest.begin(), rest.end());
    ordered.append(rest);
    return ordered;
}

}  // namespace vardelo
