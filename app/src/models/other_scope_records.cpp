/*
 * Keeps one record per scope and decides when it has to be read again. The caller asks readDue,
 * takes a ticket from begin, does the read itself and hands the answer to finished, which emits
 * changed only if the kept record or its reader differs. Tickets carry the generation that forget
 * raises, which is how late answers are recognised.
 */
#include "models/other_scope_records.h"

namespace vardelo {

namespace kc = kaplet_client;

std::optional<kc::ScopeReadV3> OtherScopeRecords::find(
    const std::string& scope, const std::optional<std::string>& reader) const {
    const auto it = records_.find(scope);
    // Scopes are the only key, so a record read as another user counts as none and is replaced by
    // the next successful read.
    if (it == records_.end() || it->second.reader != reader) return std::nullopt;
    return it->second.record;
}

bool OtherScopeRecords::readDue(const std::string& scope,
                                const std::optional<std::string>& reader) const {
    if (scope.empty() || reading_.count(scope)) return false;
    const Clock::time_point now = Clock::now();
    if (const auto failed = failedAt_.find(scope);
        failed != failedAt_.end() && now - failed->second < kRetryAfterFailure)
        return false;
    const auto it = records_.find(scope);
    if (it == records_.end() || it->second.reader != reader) return true;
    return now - it->second.readAt >= rereadAfter_;
}

OtherScopeRecords::Ticket OtherScopeRecords::begin(const std::string& scope,
                                                   const std::optional<std::string>& reader) {
    reading_.insert(scope);
    return Ticket{scope, reader, generation_};
}

bool OtherScopeRecords::finished(const Ticket& ticket, const std::optional<kc::ScopeReadV3>& record,
                                 bool refused) {
    ++answersTaken_;
    // Must come before the erase: forget() emptied reading_, so an entry there now belongs to a
    // newer read.
    if (ticket.generation != generation_) return false;
    reading_.erase(ticket.scope);
    const auto it = records_.find(ticket.scope);
    if (!record) {
        failedAt_.insert_or_assign(ticket.scope, Clock::now());
        // Kept through a failed connection, not once the server refuses the scope.
        if (!refused || it == records_.end()) return false;
        records_.erase(it);
        emit changed();
        return true;
    }
    failedAt_.erase(ticket.scope);
    const bool same = it != records_.end() && it->second.reader == ticket.reader &&
                      it->second.record == *record;
    // Stored even when equal, to renew readAt; otherwise the scope would stay due.
    records_.insert_or_assign(ticket.scope, Entry{*record, ticket.reader, Clock::now()});
    if (same) return false;
    emit changed();
    return true;
}

void OtherScopeRecords::forget() {
    ++generation_;
    reading_.clear();
    failedAt_.clear();
    if (records_.empty()) return;
    records_.clear();
    emit changed();
}

}  // namespace vardelo
