#pragma once
#include <memory>

#include "wire/record.hpp"
#include "wire/serializers.hpp"

namespace wire::detail {

std::unique_ptr<Codec> makeRecordCodec(const RecordKind& kind);
std::unique_ptr<Codec> makeEnumCodec(const EnumKind& kind);

// Parsed parts of an ISO-8601 text; `hasZone` false means local time.
struct IsoParts {
    CivilTime civil;
    bool hasZone = false;
    int offsetMinutes = 0;
};
IsoParts parseIsoParts(std::string_view text);  // throws FormatError("Invalid date format")
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d);
bool validCivilDate(int y, int m, int d);

}  // namespace wire::detail
