#pragma once

// The uploads of new file versions this program is sending now. The close question counts
// them, a quit hands each one to its local fallback (a copy in the data folder, kept as not
// synchronised) before the database closes, and a file viewer tells a version this program is
// still sending from one whose upload ended elsewhere without finishing.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rest/future.h"

namespace vardelo {

class UploadsInFlight : public QObject {
    Q_OBJECT
  public:
    // What keeps the file when its upload will not finish; runs at most once per upload.
    using KeepLocally = std::function<rest::Future<rest::Unit>()>;

    struct Upload {
        std::string fileUuid;
        std::int64_t versionId = 0;
        std::string datasetUuid;
        QString datasetName;
        KeepLocally keepLocally;
    };

    explicit UploadsInFlight(QObject* parent = nullptr) : QObject(parent) {}

    // Registers an upload that begins; the id ends it. After a quit was chosen the file goes
    // to its fallback at once (handedOver is then true and nothing should be sent).
    int begin(Upload upload);
    bool handedOver(int id) const;
    // The upload has ended. When its file was already handed to the local fallback (a quit
    // came first), the keeping that runs or ran; the caller then keeps nothing itself.
    std::optional<rest::Future<rest::Unit>> end(int id);

    // Hands the upload to its local fallback now (it failed); a quit meanwhile waits for this
    // keeping instead of starting another. The keeping that runs or ran, none for an
    // unknown id.
    std::optional<rest::Future<rest::Unit>> keepNow(int id);
    std::optional<rest::Future<rest::Unit>> keeping(int id) const;

    // Files of a drop that have not begun yet: counted as unfinished, and a quit waits until
    // each has begun (and so been handed to its fallback) or its drop stopped.
    int queue(std::string datasetUuid, QString datasetName, int files);
    // One file of the queue begins (call before its begin()).
    void takeFromQueue(int queueId);
    // The rest of the queue will not begin.
    void dropQueue(int queueId);
    int queuedCount() const;

    // The uploads running now (queued files not counted).
    int count() const { return int(uploads_.size()); }
    // Every file not confirmed yet: running and queued.
    int unfinishedCount() const { return count() + queuedCount(); }
    bool isUploading(const std::string& fileUuid, std::int64_t versionId) const;

    // The close question while uploads run or wait, else empty:
    // "3 files are still being uploaded to <dataset>. Quit anyway?"
    QString closeQuestion() const;
    // The same question before a sign-out: "... Sign out anyway?"
    QString signOutQuestion() const;

    // Hands every upload not yet ended to its local fallback, at once, and every one that
    // begins until then; completes once none of those keepings runs any more (each one kept,
    // or failed to be, which its fallback logs).
    rest::Future<rest::Unit> keepAllLocally();
    bool quitting() const { return quitting_; }

  signals:
    void changed();

  private:
    struct Entry {
        Upload upload;
        std::optional<rest::Future<rest::Unit>> keeping;
    };
    void keep(Entry& entry);
    void settleIfAllKept();

    struct Queued {
        std::string datasetUuid;
        QString datasetName;
        int files = 0;
    };
    QString question(const QString& action) const;

    std::map<int, Entry> uploads_;
    std::map<int, Queued> queued_;
    int next_ = 1;
    bool quitting_ = false;
    int keepsRunning_ = 0;
    std::optional<rest::Promise<rest::Unit>> allKept_;
};

}  // namespace vardelo
