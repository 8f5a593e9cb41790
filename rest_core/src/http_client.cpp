#include "rest/http_client.h"

#include <atomic>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <mutex>
#include <tuple>

#include "rest/background.h"
#include "rest/end_clients.h"
#include "rest/no_answer.h"
#include "rest/rate_floor.h"
#include "rest/trusted_host.h"

namespace rest {

namespace {

// Every live manager, so the program's end can delete them while Qt is still whole. A
// manager no request uses any more is "released": deleted from the event loop, or by
// endHttpClients when the loop does not run again.
struct ManagerEntry {
  QNetworkAccessManager* nam;
  QThread* thread;
  bool released;
};

struct Registry {
  std::mutex mutex;
  std::vector<ManagerEntry> managers;
  std::vector<std::weak_ptr<HttpClient::Impl>> clients;
  QCoreApplication* endsWith = nullptr;  // the application object whose end runs endHttpClients
};

Registry& registry() {
  static auto* r = new Registry;  // never destroyed: managers may go during the process's exit
  return *r;
}

// While endHttpClients aborts requests, released managers wait for it: one of their
// replies may still be on the stack.
thread_local bool endingClients = false;

void endOnApplicationExit() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || app->thread() != QThread::currentThread()) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.endsWith == app) return;
  r.endsWith = app;
  qAddPostRoutine(endHttpClients);
}

// Removed once no request uses it any more, from the event loop: never inside one of its
// replies' signals.
std::shared_ptr<QNetworkAccessManager> makeNam() {
  endOnApplicationExit();
  auto* made = new QNetworkAccessManager;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.managers.push_back(ManagerEntry{made, made->thread(), false});
  }
  QObject::connect(made, &QObject::destroyed, [made] {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.managers, [made](const ManagerEntry& e) { return e.nam == made; });
  });
  return std::shared_ptr<QNetworkAccessManager>(made, [](QNetworkAccessManager* nam) {
    {
      Registry& r = registry();
      std::lock_guard lock(r.mutex);
      for (ManagerEntry& e : r.managers)
        if (e.nam == nam) e.released = true;
    }
    if (endingClients) return;
    // While the program ends Qt tears down its queued events under the queue's lock, so a
    // client released by one of them must not queue another: the manager goes at once.
    if (!QCoreApplication::instance() || QCoreApplication::closingDown())
      delete nam;
    else
      nam->deleteLater();
  });
}
}  // namespace

struct HttpClient::Impl {
  ClientOptions options;
  std::vector<std::shared_ptr<Interceptor>> interceptors;
  std::atomic<int> callsInFlight{0};
  // Each request keeps the manager it went out on; made again when the program's end took it.
  std::shared_ptr<QNetworkAccessManager> nam = makeNam();
  const std::shared_ptr<QNetworkAccessManager>& manager() {
    if (!nam) nam = makeNam();
    return nam;
  }
  // Qt keeps a connection whose upload was abandoned (a request with a body that timed out,
  // was cancelled or lost its connection) busy for good, and so it does with one whose answer
  // was aborted mid-way (too large, past its deadline, cancelled): once its six connections
  // to a host are held that way, no later request to that host is ever sent. The requests
  // after such a failure go out on a new manager; the old one goes, and closes its
  // connections, when its last request ends.
  void renewAfterAbandonedUpload(const std::shared_ptr<QNetworkAccessManager>& used) {
    if (used == nam) nam = makeNam();
  }
};

void endHttpClients() {
  Registry& r = registry();
  QThread* here = QThread::currentThread();
  auto managersHere = [&](bool releasedOnly) {
    std::vector<QPointer<QNetworkAccessManager>> found;
    std::lock_guard lock(r.mutex);
    for (const ManagerEntry& e : r.managers)
      if (e.thread == here && (!releasedOnly || e.released)) found.emplace_back(e.nam);
    return found;
  };
  endingClients = true;
  // Their failures reach the callers now, while everything they may touch still exists.
  for (const auto& nam : managersHere(false)) {
    if (!nam) continue;
    for (QNetworkReply* reply : nam->findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly)) {
      QPointer<QNetworkReply> guard(reply);
      if (guard && guard->isRunning()) guard->abort();
    }
  }
  std::vector<std::shared_ptr<HttpClient::Impl>> clients;
  {
    std::lock_guard lock(r.mutex);
    std::erase_if(r.clients, [](const auto& c) { return c.expired(); });
    for (const auto& c : r.clients)
      if (auto impl = c.lock()) clients.push_back(std::move(impl));
  }
  for (const auto& impl : clients)
    if (impl->nam && impl->nam->thread() == here) impl->nam.reset();
  clients.clear();
  endingClients = false;
  // A manager a request still holds stays; the others go now, waiting for their threads.
  for (const auto& nam : managersHere(true)) delete nam.data();
}

namespace {

constexpr qint64 kReadBufferBytes = 1024 * 1024;

std::atomic<qint64> copiedOnRequestThread{0};
std::atomic<qint64> copiedOnWorkers{0};

// The pieces of a large kept answer as one array. On a worker: the copy is no UI thread's work.
QByteArray joinPieces(const std::vector<QByteArray>& pieces, std::atomic<qint64>& counter) {
  qint64 total = 0;
  for (const QByteArray& p : pieces) total += p.size();
  QByteArray joined;
  joined.reserve(total);
  for (const QByteArray& p : pieces) joined.append(p);
  counter += total;
  return joined;
}

// What the requests on one manager know of its connections to each origin. Qt tells of a
// connection attempt only the request it predicts will use it: with HTTP/2 every request to
// the host waits on that one attempt, so the others count their connect time-out from it.
class OriginConnections : public QObject {
 public:
  struct State {
    int inUse = 0;         // running hops with a connection
    QElapsedTimer attempt;  // the latest attempt since the last connection; invalid: none
  };

  static OriginConnections* of(QNetworkAccessManager* nam) {
    if (!nam) return nullptr;
    // Found by its name: without a meta-object of its own it cannot be found by type.
    for (QObject* child : nam->findChildren<QObject*>(kName, Qt::FindDirectChildrenOnly))
      if (auto* found = dynamic_cast<OriginConnections*>(child)) return found;
    return new OriginConnections(nam);
  }
  State& at(const QString& origin) { return states_[origin]; }

 private:
  static inline const QString kName = QStringLiteral("rest-origin-connections");
  explicit OriginConnections(QObject* parent) : QObject(parent) { setObjectName(kName); }
  QHash<QString, State> states_;
};

QString originKey(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
         QString::number(url.port(scheme == QLatin1String("https") ? 443 : 80));
}

QString durationText(Milliseconds ms) {
  if (ms.count() % 1000 == 0) return QStringLiteral("%1 s").arg(ms.count() / 1000);
  return QStringLiteral("%1 ms").arg(ms.count());
}

bool isJsonContentType(const QString& contentType) {
  const QString mime = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
  return mime == QLatin1String("application/json") || mime == QLatin1String("text/json") ||
         mime.endsWith(QLatin1String("+json"));
}

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Qt reports refused statuses as errors too; those are not transport failures.
bool isStatusDerivedError(QNetworkReply::NetworkError error) {
  const int code = static_cast<int>(error);
  if (error == QNetworkReply::ContentReSendError) return false;
  return (code >= 201 && code <= 299) || error == QNetworkReply::ProtocolInvalidOperationError ||
         (code >= 401 && code <= 499) || error == QNetworkReply::AuthenticationRequiredError;
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
             b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// An address for messages and logs: no user info, query or fragment, which may hold secrets.
QString addressText(const QUrl& url) {
  return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// Holds a streamed request body for as long as its reply lives (as the reply's child it goes
// only after the reply's own destructor).
class BodyKeeper : public QObject {
 public:
  BodyKeeper(QObject* reply, std::shared_ptr<QIODevice> device) : QObject(reply), device_(std::move(device)) {}

 private:
  std::shared_ptr<QIODevice> device_;
};

// One exchange on the network, following redirects. Delivers the answer with its body
// decoded, or a transport failure.
class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  using Done = std::function<void(Response response, std::optional<QString> jsonError)>;
  using Failed = std::function<void(RequestError error)>;

  using ManagerSource = std::function<std::shared_ptr<QNetworkAccessManager>()>;

  Transfer(std::shared_ptr<QNetworkAccessManager> nam, ManagerSource currentManager, RequestOptions options,
           QStringList crossOriginDropped, Done done, Failed failed)
      : nam_(nam),
        currentManager_(std::move(currentManager)),
        options_(std::move(options)),
        crossOriginDropped_(std::move(crossOriginDropped)),
        done_(std::move(done)),
        failed_(std::move(failed)) {}
  // A transfer dropped while its reply runs leaves the reply, with its body, to the event loop.
  ~Transfer() {
    releaseReply();
    dropPieces();
  }

  void start() {
    url_ = options_.url();
    method_ = options_.method.toUpper();
    headers_ = options_.headers;
    const QString scheme = url_.scheme().toLower();
    if (!url_.isValid() || url_.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
      return fail(RequestError(RequestError::Kind::Unknown, options_,
                               QStringLiteral("Invalid request address: ") + options_.urlText()));
    }
    const QString contentType = options_.effectiveContentType();
    if (!contentType.isEmpty()) headers_.set(QStringLiteral("Content-Type"), contentType);
    switch (options_.body.kind()) {
      case RequestBody::Kind::None:
        break;
      case RequestBody::Kind::Stream:
        device_ = options_.body.device();
        if (!device_ || !device_->isReadable()) {
          return fail(RequestError(RequestError::Kind::Unknown, options_,
                                   QStringLiteral("The request body stream is not open for reading")));
        }
        deviceStart_ = device_->isSequential() ? -1 : device_->pos();
        if (options_.body.streamLength() >= 0 && !headers_.contains(QStringLiteral("Content-Length")))
          headers_.set(QStringLiteral("Content-Length"), QString::number(options_.body.streamLength()));
        break;
      default:
        bytes_ = options_.body.encoded();
        hasBytes_ = true;
        break;
    }
    startHop();
  }

  const std::shared_ptr<QNetworkAccessManager>& manager() const { return nam_; }
  // The request carried a body and ended without its answer.
  bool abandonedUpload() const { return abandonedUpload_ || abortedAnswer_; }

  void cancel(const QString& reason) {
    if (finished_) return;
    abort_ = Abort::Cancel;
    cancelReason_ = reason;
    if (reply_) abortReply();
    // The answer is all here and being decoded: the decoding's result is dropped.
    if (decoding_) fail(cancelError());
  }

 private:
  enum class Abort { None, ConnectTimeout, SendTimeout, ReceiveTimeout, Deadline, TooSlow, TooLarge, Cancel, Handler };

  RequestError cancelError() const {
    return RequestError(RequestError::Kind::Cancel, options_,
                        cancelReason_.isEmpty() ? QStringLiteral("The request was cancelled")
                                                : QStringLiteral("The request was cancelled: ") + cancelReason_);
  }

  bool hasBody() const {
    return (hasBytes_ && !bytes_.isEmpty()) || (device_ && options_.body.streamLength() != 0);
  }

  void startHop() {
    QNetworkRequest request(url_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(0);
    // Repeated fields go out as one comma-joined field.
    QStringList seen;
    for (const auto& entry : headers_.entries()) {
      if (seen.contains(entry.first, Qt::CaseInsensitive)) continue;
      seen.append(entry.first);
      const QStringList values = headers_.values(entry.first);
      const QByteArray name = entry.first.toLatin1();
      if (entry.first.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0) {
        request.setHeader(QNetworkRequest::ContentLengthHeader, values.first().trimmed().toLongLong());
        continue;
      }
      request.setRawHeader(name, values.join(QStringLiteral(", ")).toUtf8());
    }

    received_ = 0;
    buffer_.clear();
    dropPieces();
    streaming_ = false;
    sawMeta_ = false;
    connected_ = false;
    uploadDone_ = !hasBody();

    const QByteArray verb = method_.toLatin1();
    if (hasBytes_)
      reply_ = nam_->sendCustomRequest(request, verb, bytes_);
    else if (device_)
      reply_ = nam_->sendCustomRequest(request, verb, device_.get());
    else
      reply_ = nam_->sendCustomRequest(request, verb, static_cast<QIODevice*>(nullptr));
    replyMade_ = true;
    // Without a bound Qt's network thread reads ahead of us without limit; with one it waits
    // for each read, so neither a fast nor an endless answer fills the memory before we see it.
    reply_->setReadBufferSize(kReadBufferBytes);
    // Qt hands the bound to its network thread only once that side of the request exists; a
    // request with a body is started there from the event loop, after this call, and would
    // go unbounded (its answer then fills the memory unseen, with no readyRead). Set again
    // once it is under way, and again when it has gone out (a body that is buffered first
    // starts later still).
    QTimer::singleShot(0, reply_, [reply = QPointer<QNetworkReply>(reply_)] {
      if (reply) reply->setReadBufferSize(kReadBufferBytes);
    });

    auto weak = weak_from_this();
    auto guard = [weak](auto f) {
      return [weak, f](auto&&... args) {
        if (auto self = weak.lock()) (self.get()->*f)(std::forward<decltype(args)>(args)...);
      };
    };
    QObject::connect(reply_, &QNetworkReply::requestSent, reply_, guard(&Transfer::onRequestSent));
    QObject::connect(reply_, &QNetworkReply::uploadProgress, reply_, guard(&Transfer::onUploadProgress));
    QObject::connect(reply_, &QNetworkReply::encrypted, reply_, guard(&Transfer::onConnected));
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, reply_, guard(&Transfer::onMetaData));
    QObject::connect(reply_, &QIODevice::readyRead, reply_, guard(&Transfer::onReadyRead));
    QObject::connect(reply_, &QNetworkReply::finished, reply_, guard(&Transfer::onFinished));

    QObject::connect(reply_, &QNetworkReply::socketStartedConnecting, reply_, guard(&Transfer::onAttempt));

    attemptStarted_ = false;
    connections_ = OriginConnections::of(nam_.get());
    origin_ = originKey(url_);
    if (!moving_) hopClock_.start();
    moving_ = false;
    if (options_.connectTimeout) startTimer(connectTimer_, *options_.connectTimeout, Abort::ConnectTimeout);
  }

  void onAttempt() {
    if (connected_) return;
    attemptStarted_ = true;
    if (connections_) connections_->at(origin_).attempt.start();
    if (options_.connectTimeout) startTimer(connectTimer_, *options_.connectTimeout, Abort::ConnectTimeout);
  }

  void abortReply() {
    abortedAnswer_ = true;
    reply_->abort();
  }

  void startTimer(std::unique_ptr<QTimer>& timer, Milliseconds ms, Abort reason) {
    if (!timer) {
      timer = std::make_unique<QTimer>();
      timer->setSingleShot(true);
      // A coarse timer may fire up to 5 % early: a time-out must not cut an answer before its time.
      timer->setTimerType(Qt::PreciseTimer);
      auto weak = weak_from_this();
      QObject::connect(timer.get(), &QTimer::timeout, [weak, reason]() {
        if (auto self = weak.lock()) self->onTimeout(reason);
      });
    }
    timer->start(static_cast<int>(ms.count()));
  }

  static void stopTimer(std::unique_ptr<QTimer>& timer) {
    if (timer) timer->stop();
  }

  void onTimeout(Abort reason) {
    if (finished_ || abort_ != Abort::None || !reply_) return;
    if (reason == Abort::TooSlow && rateJudge_ && rateJudge_->spanEnded(rateClock_.elapsed()))
      return startTimer(rateTimer_, rateJudge_->span(), Abort::TooSlow);
    // Waiting for one of the host's connections to come free is no connection attempt: the
    // time-out counts from the attempt. The wait itself is bounded as an answer is.
    if (reason == Abort::ConnectTimeout && !attemptStarted_ && connections_) {
      // No connection to the origin is in use and the one this hop waits on has been under
      // way for a whole time-out: the hop timed out with it, told or not.
      const OriginConnections::State& origin = connections_->at(origin_);
      if (origin.inUse == 0 && origin.attempt.isValid()) {
        const qint64 left = options_.connectTimeout->count() - origin.attempt.elapsed();
        if (left > 0) return startTimer(connectTimer_, Milliseconds(left), Abort::ConnectTimeout);
        abort_ = reason;
        return abortReply();
      }
    }
    if (reason == Abort::ConnectTimeout && !attemptStarted_ &&
        hopClock_.elapsed() < options_.answerDeadline.value_or(kDefaultAnswerDeadline).count()) {
      // Queued on a manager the client has given up (its connections held by aborted
      // answers): nothing went out for a whole connect time-out, so the hop goes out again
      // on the client's current manager.
      auto current = currentManager_ ? currentManager_() : nullptr;
      if (current && current != nam_ && (!device_ || deviceStart_ >= 0)) {
        if (device_ && !device_->seek(deviceStart_)) return fail(RequestError(RequestError::Kind::Unknown, options_,
                                                                              QStringLiteral("The request body cannot be read again")));
        QObject::disconnect(reply_, nullptr, nullptr, nullptr);
        reply_->abort();
        retire(reply_);
        reply_ = nullptr;
        nam_ = std::move(current);
        moving_ = true;  // the wait so far still counts
        startHop();
        return;
      }
      startTimer(connectTimer_, *options_.connectTimeout, Abort::ConnectTimeout);
      return;
    }
    abort_ = reason;
    abortReply();
  }

  void onConnected() {
    if (connected_) return;
    connected_ = true;
    stopTimer(connectTimer_);
    if (connections_) {
      OriginConnections::State& origin = connections_->at(origin_);
      ++origin.inUse;
      origin.attempt.invalidate();
      countedInUse_ = connections_;
    }
    if (uploadDone_) {
      startReceiveWait();
    } else if (options_.sendTimeout) {
      startTimer(sendTimer_, *options_.sendTimeout, Abort::SendTimeout);
    }
  }

  void startReceiveWait() {
    stopTimer(sendTimer_);
    if (options_.receiveTimeout) startTimer(receiveTimer_, *options_.receiveTimeout, Abort::ReceiveTimeout);
    startDeadline();
  }

  // Once for the whole exchange, redirects included: from the request's end on.
  void startDeadline() {
    if (deadlineStarted_ || !options_.answerDeadline || options_.responseType == ResponseType::Stream) return;
    deadlineStarted_ = true;
    startTimer(deadlineTimer_, *options_.answerDeadline, Abort::Deadline);
  }

  // A kept body past its bound fails at once and gives its memory back.
  bool overLimit(qint64 bytes) const { return !streaming_ && options_.maxBodyBytes && bytes > *options_.maxBodyBytes; }

  void abortTooLarge() {
    if (abort_ != Abort::None || !reply_) return;
    abort_ = Abort::TooLarge;
    buffer_ = QByteArray();
    dropPieces();
    abortReply();
  }

  // Qt reports the request as sent once its head is out; a body's end shows in the progress.
  void onRequestSent() {
    if (reply_) reply_->setReadBufferSize(kReadBufferBytes);
    onConnected();
  }

  void onUploadProgress(qint64 sent, qint64 total) {
    if (sent > 0) onConnected();
    if (!uploadDone_) {
      if (total > 0 && sent >= total) {
        uploadDone_ = true;
        startReceiveWait();
      } else if (options_.sendTimeout && connected_) {
        startTimer(sendTimer_, *options_.sendTimeout, Abort::SendTimeout);
      }
    }
    if (options_.onSendProgress && (sent > 0 || total > 0)) callHandler([&] { options_.onSendProgress(sent, total); });
  }

  void touchReceive() {
    onConnected();
    if (!uploadDone_) {
      uploadDone_ = true;
      stopTimer(sendTimer_);
    }
    if (options_.receiveTimeout) startTimer(receiveTimer_, *options_.receiveTimeout, Abort::ReceiveTimeout);
    startDeadline();
  }

  void onMetaData() {
    touchReceive();
    if (sawMeta_) return;
    const QVariant statusAttr = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid()) return;
    sawMeta_ = true;
    const int status = statusAttr.toInt();
    const bool willRedirect =
        options_.followRedirects && isRedirectStatus(status) && reply_->hasRawHeader("Location");
    streaming_ = options_.responseType == ResponseType::Stream && !willRedirect && options_.isStatusAccepted(status);
    finalHop_ = !willRedirect;
    contentLength_ = -1;
    if (reply_->hasRawHeader("Content-Length")) {
      bool ok = false;
      const qint64 n = reply_->rawHeader("Content-Length").trimmed().toLongLong(&ok);
      if (ok) contentLength_ = n;
    }
    if (streaming_) stopTimer(deadlineTimer_);
    if (finalHop_ && overLimit(contentLength_)) return abortTooLarge();
    // From the head of the answer on, judged over spans no shorter than the idle wait.
    rateJudge_.reset();
    if (finalHop_ && options_.rateFloor) {
      rateJudge_.emplace(*options_.rateFloor, options_.receiveTimeout);
      if (!rateJudge_->active()) {
        rateJudge_.reset();
      } else {
        rateClock_.start();
        rateJudge_->begin(0);
        startTimer(rateTimer_, rateJudge_->span(), Abort::TooSlow);
      }
    }
  }

  void onReadyRead() {
    touchReceive();
    if (!sawMeta_) onMetaData();
    if (abort_ != Abort::None || !reply_) return;
    const QByteArray chunk = reply_->readAll();
    if (chunk.isEmpty()) return;
    received_ += chunk.size();
    if (rateJudge_) rateJudge_->arrived(rateClock_.elapsed(), chunk.size());
    if (overLimit(received_)) return abortTooLarge();
    if (streaming_) {
      if (options_.onChunk) callHandler([&] { options_.onChunk(chunk); });
    } else {
      keep(chunk);
    }
    if (finalHop_ && options_.onReceiveProgress) callHandler([&] { options_.onReceiveProgress(received_, contentLength_); });
    if (abort_ == Abort::None && options_.cancelToken) options_.cancelToken->noteArrival();
  }

  // A small answer is copied together as it comes; once it passes kBackgroundDecodeBytes its
  // pieces are kept as they came (each shares the reply's array) and joined on a worker.
  void keep(const QByteArray& chunk) {
    if (pieces_.empty() && buffer_.size() + chunk.size() <= kBackgroundDecodeBytes) {
      buffer_.append(chunk);
      copiedOnRequestThread += chunk.size();
      return;
    }
    if (!buffer_.isEmpty()) pieces_.push_back(std::exchange(buffer_, QByteArray()));
    pieces_.push_back(chunk);
  }

  // Up to 64 MB of pieces are given back on a worker, not on the UI thread.
  void dropPieces() {
    if (pieces_.empty()) return;
    // While the program ends no worker is started any more.
    if (!QCoreApplication::instance() || QCoreApplication::closingDown() || endingClients) {
      pieces_.clear();
      return;
    }
    auto dropped = std::make_shared<std::vector<QByteArray>>(std::move(pieces_));
    pieces_.clear();
    offUiThread([dropped] {
      dropped->clear();
      dropped->shrink_to_fit();
      return 0;
    });
  }

  template <class F>
  void callHandler(F&& f) {
    if (abort_ != Abort::None) return;
    try {
      f();
    } catch (const std::exception& e) {
      handlerError_ = QString::fromUtf8(e.what());
      abort_ = Abort::Handler;
      if (reply_) abortReply();
    } catch (...) {
      handlerError_ = QStringLiteral("unknown failure");
      abort_ = Abort::Handler;
      if (reply_) abortReply();
    }
  }

  void releaseReply() {
    stopTimer(connectTimer_);
    stopTimer(sendTimer_);
    stopTimer(receiveTimer_);
    stopTimer(rateTimer_);
    if (countedInUse_) --countedInUse_->at(origin_).inUse;
    countedInUse_ = nullptr;
    if (reply_) {
      // The exchange's deadline runs on across redirects; only the last hop ends it.
      QObject::disconnect(reply_, nullptr, nullptr, nullptr);
      retire(reply_);
      reply_ = nullptr;
    }
  }

  // A reply goes from the event loop, after its outcome has reached the caller, who may then
  // drop the body's device at once; Qt reads a streamed body until the reply itself is gone.
  // So the reply keeps the device until then.
  void retire(QNetworkReply* reply) {
    if (device_) new BodyKeeper(reply, device_);
    reply->deleteLater();
  }

  void onFinished() {
    if (finished_ || !reply_) return;
    QNetworkReply* reply = reply_;
    if (abort_ == Abort::None && reply->bytesAvailable() > 0) onReadyRead();

    if (abort_ != Abort::None) {
      const Abort reason = abort_;
      releaseReply();
      switch (reason) {
        case Abort::ConnectTimeout:
          return fail(RequestError(RequestError::Kind::ConnectionTimeout, options_,
                                   QStringLiteral("The connection timed out after %1").arg(durationText(*options_.connectTimeout))));
        case Abort::SendTimeout:
          return fail(RequestError(RequestError::Kind::SendTimeout, options_,
                                   QStringLiteral("Sending the request timed out after %1").arg(durationText(*options_.sendTimeout))));
        case Abort::ReceiveTimeout:
          return fail(RequestError(RequestError::Kind::ReceiveTimeout, options_,
                                   QStringLiteral("Receiving the answer timed out after %1").arg(durationText(*options_.receiveTimeout))));
        case Abort::Deadline:
          return fail(RequestError(RequestError::Kind::AnswerDeadline, options_,
                                   QStringLiteral("The answer did not complete within %1").arg(durationText(*options_.answerDeadline))));
        case Abort::TooSlow:
          return fail(RequestError(RequestError::Kind::TooSlow, options_,
                                   QStringLiteral("The answer came slower than %1 bytes in %2")
                                       .arg(options_.rateFloor->bytes)
                                       .arg(durationText(options_.rateFloor->window))));
        case Abort::TooLarge:
          return fail(RequestError(RequestError::Kind::TooLarge, options_,
                                   QString::fromLatin1(kAnswerTooLarge) + QStringLiteral(": more than %1 bytes").arg(*options_.maxBodyBytes)));
        case Abort::Cancel:
          return fail(cancelError());
        case Abort::Handler:
          return fail(RequestError(RequestError::Kind::Unknown, options_,
                                   QStringLiteral("Handling the answer failed: ") + handlerError_, std::nullopt, handlerError_));
        case Abort::None:
          break;
      }
    }

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    if (error != QNetworkReply::NoError && (status == 0 || !isStatusDerivedError(error))) {
      const QString text = reply->errorString();
      releaseReply();
      RequestError::Kind kind = RequestError::Kind::ConnectionError;
      QString message = QStringLiteral("The connection failed: ") + text;
      if (error == QNetworkReply::SslHandshakeFailedError) {
        kind = RequestError::Kind::BadCertificate;
        message = QStringLiteral("The secure connection failed: ") + text;
      } else if (error == QNetworkReply::OperationCanceledError) {
        kind = RequestError::Kind::Cancel;
        message = QStringLiteral("The request was cancelled");
      } else if (error == QNetworkReply::TimeoutError) {
        kind = RequestError::Kind::ConnectionTimeout;
        message = QStringLiteral("The connection timed out");
      }
      return fail(RequestError(kind, options_, message, std::nullopt, text));
    }
    // A connection reset after part of the body can still end without an error from Qt; an
    // answer shorter than its announced length is a broken one, never a success.
    if (const auto cut = shortOfItsLength(reply, status)) {
      releaseReply();
      return fail(RequestError(RequestError::Kind::ConnectionError, options_, *cut));
    }

    Response response = buildResponse(reply, status);
    std::optional<QString> jsonError;
    const bool redirecting =
        options_.followRedirects && isRedirectStatus(status) && response.headers.contains(QStringLiteral("Location"));
    if (!streaming_ && !pieces_.empty()) {
      if (!redirecting) return decodeOffUiThread(std::move(response));
      // A redirect's body is not read; only its bytes are kept.
      response.rawBody = joinPieces(pieces_, copiedOnRequestThread);
      dropPieces();
    } else if (!streaming_) {
      decodeBody(response, jsonError);
    }

    if (redirecting) {
      if (redirects_.size() >= options_.maxRedirects) {
        releaseReply();
        return fail(RequestError(RequestError::Kind::TooManyRedirects, options_,
                                 QStringLiteral("Too many redirects: more than %1").arg(options_.maxRedirects), response));
      }
      const QUrl target = reply->url().resolved(QUrl(*response.headers.value(QStringLiteral("Location"))));
      releaseReply();
      followRedirect(status, target, response);
      return;
    }
    releaseReply();
    finished_ = true;
    stopTimer(deadlineTimer_);
    auto done = std::move(done_);
    done_ = nullptr;
    failed_ = nullptr;
    done(std::move(response), std::move(jsonError));
  }

  void followRedirect(int status, const QUrl& target, const Response& response) {
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
      return fail(RequestError(RequestError::Kind::Unknown, options_,
                               QStringLiteral("Invalid redirect address: ") + addressText(target), response));
    }
    // Credentials and bodies must not travel in the clear to another machine, wherever a
    // server (or a misconfigured https one) points the request.
    if (!isTrustedOrigin(target)) {
      return fail(RequestError(RequestError::Kind::Unknown, options_,
                               QStringLiteral("Refused to follow a redirect to ") +
                                   untrustedAddressText(addressText(target)),
                               response));
    }
    bool dropBody = false;
    if (status == 303 && method_ != QLatin1String("HEAD")) {
      method_ = QStringLiteral("GET");
      dropBody = true;
    } else if ((status == 301 || status == 302) && method_ == QLatin1String("POST")) {
      method_ = QStringLiteral("GET");
      dropBody = true;
    }
    // A body repeated at another origin would hand it (a password, a token) to a party the
    // caller never addressed.
    if (!dropBody && hasBody() && !sameOrigin(url_, target)) {
      return fail(RequestError(RequestError::Kind::Unknown, options_,
                               QStringLiteral("Refused to repeat the request body at another address: ") +
                                   addressText(target),
                               response));
    }
    if (dropBody) {
      hasBytes_ = false;
      bytes_.clear();
      device_.reset();
      headers_.remove(QStringLiteral("Content-Type"));
      headers_.remove(QStringLiteral("Content-Length"));
    } else if (device_) {
      if (deviceStart_ < 0 || !device_->seek(deviceStart_)) {
        // A body that cannot be read a second time cannot follow the redirect.
        finished_ = true;
        auto done = std::move(done_);
        done_ = nullptr;
        failed_ = nullptr;
        done(response, std::nullopt);
        return;
      }
    }
    if (!sameOrigin(url_, target)) {
      for (const auto& name : crossOriginDropped_) headers_.remove(name);
    }
    redirects_.append(Redirect{status, method_, target});
    url_ = target;
    startHop();
  }

  std::optional<QString> shortOfItsLength(QNetworkReply* reply, int status) const {
    if (contentLength_ < 0 || received_ >= contentLength_) return std::nullopt;
    if (method_ == QLatin1String("HEAD") || status == 204 || status == 304 || (status >= 100 && status < 200))
      return std::nullopt;
    // A compressed body is counted after decoding, so its length says nothing here.
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity") return std::nullopt;
    return QStringLiteral("The connection failed: the answer ended after %1 of its %2 bytes")
        .arg(received_)
        .arg(contentLength_);
  }

  Response buildResponse(QNetworkReply* reply, int status) {
    Response response;
    response.request = options_;
    response.statusCode = status;
    response.statusMessage = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    for (const auto& pair : reply->rawHeaderPairs())
      response.headers.add(QString::fromLatin1(pair.first), QString::fromUtf8(pair.second));
    response.redirects = redirects_;
    response.isRedirect = !redirects_.isEmpty();
    response.extra = options_.extra;
    response.realUrl = reply->url();
    return response;
  }

  // A large answer is decoded on a worker; the transfer ends when it is (or when it is
  // cancelled meanwhile). Only the bytes and what says how to read them go to the worker.
  void decodeOffUiThread(Response response) {
    releaseReply();
    stopTimer(deadlineTimer_);
    decoding_ = true;
    auto pieces = std::make_shared<std::vector<QByteArray>>(std::move(pieces_));
    pieces_.clear();
    if (!buffer_.isEmpty()) pieces->push_back(std::exchange(buffer_, QByteArray()));
    const QString contentType = response.headers.value(QStringLiteral("Content-Type")).value_or(QString());
    const ResponseType type = options_.responseType;
    auto weak = weak_from_this();
    offUiThread([pieces, contentType, type]() {
      // Joined here, and the pieces given back here: neither is the UI thread's work.
      QByteArray raw = joinPieces(*pieces, copiedOnWorkers);
      pieces->clear();
      pieces->shrink_to_fit();
      std::optional<QString> jsonError;
      ResponseBody body = decodedBody(raw, contentType, type, jsonError);
      return std::make_tuple(std::move(body), std::move(jsonError), std::move(raw));
    }).onFinished([weak, response = std::move(response)](const auto& decoded) mutable {
      auto self = weak.lock();
      if (!self || self->finished_ || !self->decoding_) return;
      self->decoding_ = false;
      if (decoded.hasError()) {
        return self->fail(RequestError(RequestError::Kind::Unknown, self->options_,
                                       QStringLiteral("The answer could not be read: ") + errorText(decoded.error())));
      }
      response.data = std::get<0>(decoded.value());
      response.rawBody = std::get<2>(decoded.value());
      self->finished_ = true;
      auto done = std::move(self->done_);
      self->done_ = nullptr;
      self->failed_ = nullptr;
      done(std::move(response), std::get<1>(decoded.value()));
    });
  }

  static ResponseBody decodedBody(const QByteArray& raw, const QString& contentType, ResponseType type,
                                  std::optional<QString>& jsonError) {
    if (raw.isEmpty()) return {};
    switch (type) {
      case ResponseType::Json:
      case ResponseType::Stream:
        if (isJsonContentType(contentType)) {
          try {
            return ResponseBody::fromJson(nlohmann::ordered_json::parse(raw.constBegin(), raw.constEnd()));
          } catch (const std::exception& e) {
            jsonError = QString::fromUtf8(e.what());
          }
        }
        return ResponseBody::fromText(QString::fromUtf8(raw));
      case ResponseType::Plain:
        return ResponseBody::fromText(QString::fromUtf8(raw));
      case ResponseType::Bytes:
        return ResponseBody::fromBytes(raw);
    }
    return {};
  }

  void decodeBody(Response& response, std::optional<QString>& jsonError) {
    response.rawBody = std::exchange(buffer_, QByteArray());
    const QString contentType = response.headers.value(QStringLiteral("Content-Type")).value_or(QString());
    response.data = decodedBody(response.rawBody, contentType, options_.responseType, jsonError);
  }

  void fail(RequestError error) {
    if (finished_) return;
    finished_ = true;
    decoding_ = false;
    buffer_ = QByteArray();
    dropPieces();
    if (hasBody() && replyMade_) abandonedUpload_ = true;
    stopTimer(deadlineTimer_);
    releaseReply();
    auto failed = std::move(failed_);
    done_ = nullptr;
    failed_ = nullptr;
    if (failed) failed(std::move(error));
  }

  std::shared_ptr<QNetworkAccessManager> nam_;
  ManagerSource currentManager_;
  RequestOptions options_;
  QStringList crossOriginDropped_;
  Done done_;
  Failed failed_;

  QUrl url_;
  QString method_;
  Headers headers_;
  QByteArray bytes_;
  bool hasBytes_ = false;
  std::shared_ptr<QIODevice> device_;
  qint64 deviceStart_ = -1;

  QNetworkReply* reply_ = nullptr;
  std::unique_ptr<QTimer> connectTimer_;
  std::unique_ptr<QTimer> sendTimer_;
  std::unique_ptr<QTimer> receiveTimer_;
  std::unique_ptr<QTimer> deadlineTimer_;
  std::unique_ptr<QTimer> rateTimer_;
  std::optional<RateFloorJudge> rateJudge_;  // of the final hop's answer, from its head on
  QElapsedTimer rateClock_;
  bool decoding_ = false;
  bool deadlineStarted_ = false;
  Abort abort_ = Abort::None;
  QString cancelReason_;
  QString handlerError_;
  bool finished_ = false;
  bool abandonedUpload_ = false;
  bool abortedAnswer_ = false;
  bool attemptStarted_ = false;  // Qt began a connection for this hop
  QPointer<OriginConnections> connections_;  // of the hop's manager
  QPointer<OriginConnections> countedInUse_;  // the hop counts as a connection in use there
  QString origin_;
  bool moving_ = false;
  QElapsedTimer hopClock_;
  bool replyMade_ = false;
  bool connected_ = false;
  bool uploadDone_ = false;
  bool sawMeta_ = false;
  bool streaming_ = false;
  bool finalHop_ = true;
  qint64 received_ = 0;
  qint64 contentLength_ = -1;
  QByteArray buffer_;  // a small kept answer, copied together
  std::vector<QByteArray> pieces_;  // a large one, as it came
  QList<Redirect> redirects_;
};

// One request from the first request step to the caller.
class Call : public std::enable_shared_from_this<Call> {
 public:
  Call(std::shared_ptr<HttpClient::Impl> impl, std::vector<std::shared_ptr<Interceptor>> chain)
      : impl_(std::move(impl)), chain_(std::move(chain)) {
    ++impl_->callsInFlight;
  }
  ~Call() {
    if (!counted_) --impl_->callsInFlight;
  }

  Future<Response> future() const { return promise_.future(); }

  void start(RequestOptions options) {
    current_ = options;
    if (options.cancelToken) {
      token_ = options.cancelToken;
      auto weak = weak_from_this();
      subscription_ = token_->subscribe([weak]() {
        if (auto self = weak.lock()) self->onCancel();
      });
    }
    if (finished_ || cancelled_) return;
    runRequestStep(0, std::move(options));
  }

 private:
  void onCancel() {
    if (finished_ || cancelled_) return;
    cancelled_ = true;
    const QString reason = token_ ? token_->reason() : QString();
    if (transfer_) {
      // Aborting the reply may end the transfer at once, and our last reference with it.
      const std::shared_ptr<Transfer> transfer = transfer_;
      transfer->cancel(reason);
      return;
    }
    runErrorStep(0, RequestError(RequestError::Kind::Cancel, current_,
                                 reason.isEmpty() ? QStringLiteral("The request was cancelled")
                                                  : QStringLiteral("The request was cancelled: ") + reason));
  }

  void runRequestStep(std::size_t index, RequestOptions options) {
    if (finished_ || cancelled_) return;
    current_ = options;
    if (index >= chain_.size()) return send(std::move(options));
    auto self = shared_from_this();
    RequestHandler handler(
        [self, index](RequestOptions next) { self->runRequestStep(index + 1, std::move(next)); },
        [self](Response response) { self->complete(std::move(response)); },
        [self](RequestError error, bool runErrorSteps) {
          if (runErrorSteps)
            self->runErrorStep(0, std::move(error));
          else
            self->fail(std::move(error));
        });
    try {
      chain_[index]->onRequest(std::move(options), handler);
    } catch (const RequestError& e) {
      runErrorStep(0, e);
    } catch (const std::exception& e) {
      runErrorStep(0, RequestError(RequestError::Kind::Unknown, current_, QString::fromUtf8(e.what()), std::nullopt,
                                   QString::fromUtf8(e.what()), std::current_exception()));
    }
  }

  void send(RequestOptions options) {
    auto self = shared_from_this();
    std::weak_ptr<HttpClient::Impl> weakImpl = impl_;
    auto currentManager = [weakImpl]() -> std::shared_ptr<QNetworkAccessManager> {
      auto impl = weakImpl.lock();
      return impl ? impl->manager() : nullptr;
    };
    transfer_ = std::make_shared<Transfer>(
        impl_->manager(), std::move(currentManager), std::move(options), impl_->options.crossOriginDroppedHeaders,
        [self](Response response, std::optional<QString> jsonError) {
          self->transfer_.reset();
          self->onAnswer(std::move(response), std::move(jsonError));
        },
        [self](RequestError error) {
          if (self->transfer_ && self->transfer_->abandonedUpload())
            self->impl_->renewAfterAbandonedUpload(self->transfer_->manager());
          self->transfer_.reset();
          self->runErrorStep(0, std::move(error));
        });
    auto transfer = transfer_;
    transfer->start();
  }

  void onAnswer(Response response, std::optional<QString> jsonError) {
    if (!response.request.isStatusAccepted(response.statusCode)) {
      QString message = QStringLiteral("The server answered with status %1").arg(response.statusCode);
      if (!response.statusMessage.isEmpty()) message += QStringLiteral(" (") + response.statusMessage + QLatin1Char(')');
      // A redirect the request does not follow: where it pointed is what the user must know.
      const auto location = response.headers.value(QStringLiteral("Location"));
      if (isRedirectStatus(response.statusCode) && location)
        message += QStringLiteral(", a redirect to ") + addressText(response.realUrl.resolved(QUrl(*location))) +
                   QStringLiteral(" that is not followed");
      RequestOptions request = response.request;
      return runErrorStep(0, RequestError(RequestError::Kind::BadResponse, request, message, std::move(response)));
    }
    if (jsonError) {
      RequestOptions request = response.request;
      return runErrorStep(0, RequestError(RequestError::Kind::Unknown, request,
                                          QStringLiteral("The answer is not valid JSON: ") + *jsonError,
                                          std::move(response), *jsonError));
    }
    runResponseStep(0, std::move(response));
  }

  void runResponseStep(std::size_t index, Response response) {
    if (finished_) return;
    if (index >= chain_.size()) return complete(std::move(response));
    auto self = shared_from_this();
    ResponseHandler handler(
        [self, index](Response next) { self->runResponseStep(index + 1, std::move(next)); },
        [self](Response done) { self->complete(std::move(done)); },
        [self](RequestError error, bool runErrorSteps) {
          if (runErrorSteps)
            self->runErrorStep(0, std::move(error));
          else
            self->fail(std::move(error));
        });
    RequestOptions request = response.request;
    try {
      chain_[index]->onResponse(std::move(response), handler);
    } catch (const std::exception& e) {
      runErrorStep(0, RequestError(RequestError::Kind::Unknown, request, QString::fromUtf8(e.what()), std::nullopt,
                                   QString::fromUtf8(e.what()), std::current_exception()));
    }
  }

  void runErrorStep(std::size_t index, RequestError error) {
    if (finished_) return;
    if (index >= chain_.size()) return fail(std::move(error));
    auto self = shared_from_this();
    ErrorHandler handler([self, index](RequestError next) { self->runErrorStep(index + 1, std::move(next)); },
                         [self](Response response) { self->complete(std::move(response)); },
                         [self](RequestError done) { self->fail(std::move(done)); });
    RequestError copy = error;
    try {
      chain_[index]->onError(std::move(error), handler);
    } catch (const std::exception& e) {
      // A failing error step hands the original error on.
      handler.next(copy);
    }
  }

  void finish() {
    finished_ = true;
    if (token_ && subscription_ > 0) token_->unsubscribe(subscription_);
    transfer_.reset();
  }

  void complete(Response response) {
    if (finished_) return;
    finish();
    promise_.resolve(std::move(response));
    uncount();
  }

  void fail(RequestError error) {
    if (finished_) return;
    finish();
    promise_.reject(std::move(error));
    uncount();
  }

  // After the outcome was handed on, so its continuations have run.
  void uncount() {
    if (counted_) return;
    counted_ = true;
    --impl_->callsInFlight;
  }
  bool counted_ = false;

  std::shared_ptr<HttpClient::Impl> impl_;
  std::vector<std::shared_ptr<Interceptor>> chain_;
  Promise<Response> promise_;
  RequestOptions current_;
  std::optional<CancelToken> token_;
  int subscription_ = 0;
  bool finished_ = false;
  bool cancelled_ = false;
  std::shared_ptr<Transfer> transfer_;
};

}  // namespace

AnswerCopyCounts answerCopyCounts() {
  return AnswerCopyCounts{copiedOnRequestThread.load(), copiedOnWorkers.load()};
}

HttpClient::HttpClient(ClientOptions options) : impl_(std::make_shared<Impl>()) {
  impl_->options = std::move(options);
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.clients, [](const auto& c) { return c.expired(); });
  r.clients.push_back(impl_);
}

HttpClient::~HttpClient() = default;

ClientOptions& HttpClient::options() { return impl_->options; }
const ClientOptions& HttpClient::options() const { return impl_->options; }
void HttpClient::setBaseUrl(const QString& baseUrl) { impl_->options.baseUrl = baseUrl; }

void HttpClient::addInterceptor(std::shared_ptr<Interceptor> interceptor) {
  if (interceptor) impl_->interceptors.push_back(std::move(interceptor));
}
const std::vector<std::shared_ptr<Interceptor>>& HttpClient::interceptors() const { return impl_->interceptors; }
void HttpClient::clearInterceptors() { impl_->interceptors.clear(); }

RequestOptions HttpClient::prepare(const QString& method, const QString& path) const {
  const ClientOptions& o = impl_->options;
  RequestOptions r;
  r.method = method.toUpper();
  r.baseUrl = o.baseUrl;
  r.path = path;
  r.headers = o.headers;
  r.connectTimeout = o.connectTimeout;
  r.sendTimeout = o.sendTimeout;
  r.receiveTimeout = o.receiveTimeout;
  r.maxBodyBytes = o.maxBodyBytes;
  r.answerDeadline = o.answerDeadline;
  r.rateFloor = o.rateFloor;
  r.maxRedirects = o.maxRedirects;
  r.followRedirects = o.followRedirects;
  r.validateStatus = o.validateStatus;
  r.responseType = o.responseType;
  return r;
}

int HttpClient::callsInFlight() const { return impl_->callsInFlight.load(); }

Future<Response> HttpClient::fetch(RequestOptions options) {
  // An answer to a request with a limit needs no more than its entries: a server that
  // ignores the limit is refused before its whole answer is read.
  if (impl_->options.maxBytesPerLimitEntry) {
    const qint64 perEntry = std::max<qint64>(1, *impl_->options.maxBytesPerLimitEntry);
    const std::optional<qint64> limit = queryLimit(options);
    if (limit && *limit <= (std::numeric_limits<qint64>::max() - kLimitedAnswerSlackBytes) / perEntry) {
      const qint64 bound = kLimitedAnswerSlackBytes + *limit * perEntry;
      if (!options.maxBodyBytes || *options.maxBodyBytes > bound) options.maxBodyBytes = bound;
    }
  }
  auto call = std::make_shared<Call>(impl_, impl_->interceptors);
  auto future = call->future();
  call->start(std::move(options));
  return future;
}

Future<Response> HttpClient::get(const QString& path, const QueryParameters& query) {
  RequestOptions r = prepare(QStringLiteral("GET"), path);
  r.query = query;
  return fetch(std::move(r));
}

Future<Response> HttpClient::send(const QString& method, const QString& path, RequestBody body,
                                  const QueryParameters& query) {
  RequestOptions r = prepare(method, path);
  r.body = std::move(body);
  r.query = query;
  return fetch(std::move(r));
}

QNetworkAccessManager* HttpClient::networkAccessManager() const { return impl_->manager().get(); }

}  // namespace rest
