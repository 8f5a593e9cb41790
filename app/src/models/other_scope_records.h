#pragma once

// The records of scopes other than the current one that shown datasets belong to (a deep link
// opens a dataset of any scope): their schemas check those datasets. Each record is kept for
// the user it was read as and only while the session that read it lasts: a sign-in or
// sign-out forgets them all, an answer to a read begun before that is dropped, and a record
// older than the scope list's poll interval is read again when next asked for.

#include <QObject>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "kaplet_client/records/scopes_v3.hpp"

namespace vardelo {

class OtherScopeRecords : public QObject {
    Q_OBJECT
  public:
    using Clock = std::chrono::steady_clock;
    // As often as the scope list reads its scopes.
    static constexpr std::chrono::milliseconds kRereadAfter{15000};
    // A scope that could not be read is asked again after this, not at every build.
    static constexpr std::chrono::milliseconds kRetryAfterFailure{60000};

    explicit OtherScopeRecords(QObject* parent = nullptr) : QObject(parent) {}

    // The record of the scope read as this user, or none.
    std::optional<kaplet_client::ScopeReadV3> find(const std::string& scope,
                                                   const std::optional<std::string>& reader) const;

    // A read of the scope as this user is due: none kept for that user, or the kept one is
    // older than the re-read interval; not while one runs, nor soon after a failed one.
    bool readDue(const std::string& scope, const std::optional<std::string>& reader) const;
    // A read begins; hand its ticket to finished().
    struct Ticket {
        std::string scope;
        std::optional<std::string> reader;
        int generation = 0;
    };
    Ticket begin(const std::string& scope, const std::optional<std::string>& reader);
    // The read's answer: the record, or none when it failed (`refused`: the server denies
    // the scope to this user, whose kept record then goes too). True when what is kept for
    // the scope changed. An answer of a read begun before forget() is dropped.
    bool finished(const Ticket& ticket, const std::optional<kaplet_client::ScopeReadV3>& record,
                  bool refused = false);

    // A sign-in or sign-out: nothing read before stays.
    void forget();
    bool empty() const { return records_.empty(); }
    // Answers handed to finished(), those dropped as older than forget() too.
    int answersTaken() const { return answersTaken_; }

    std::chrono::milliseconds rereadAfter() const { return rereadAfter_; }
    // For tests: a shorter re-read interval.
    void setRereadAfter(std::chrono::milliseconds interval) { rereadAfter_ = interval; }

  signals:
    void changed();

  private:
    struct Entry {
        kaplet_client::ScopeReadV3 record;
        std::optional<std::string> reader;
        Clock::time_point readAt;
    };
    std::map<std::string, Entry> records_;
    std::set<std::string> reading_;
    std::map<std::string, Clock::time_point> failedAt_;
    int generation_ = 0;
    int answersTaken_ = 0;
    std::chrono::milliseconds rereadAfter_ = kRereadAfter;
};

}  // namespace vardelo
