#pragma once

// Small helpers the gateway's operations share to read answers and write bodies.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "wire/wire.hpp"

namespace vardelo::gateway_answers {

// The list of an answer, or none for an answer without one.
template <class R>
std::vector<typename wire::ValueTraits<R>::Cpp> listOrEmpty(
    const std::optional<wire::ListOf<R>>& list) {
    return list ? list->toVector() : std::vector<typename wire::ValueTraits<R>::Cpp>{};
}

inline QStringList oneUid(const QString& uid) {
    return QStringList{uid};
}

}  // namespace vardelo::gateway_answers
