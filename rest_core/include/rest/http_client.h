#pragma once

#include "rest/future.h"
#include "rest/interceptor.h"
#include "rest/request.h"
#include "rest/request_error.h"
#include "rest/response.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QNetworkAccessManager;

namespace rest {

// What an answer to a request with a limit may take beyond its entries (the list's frame).
inline constexpr qint64 kLimitedAnswerSlackBytes = 64 * 1024;

// The bytes of kept answers that the clients' own code has copied since the process began: on
// the thread that made the request (the UI thread), and on workers. A kept answer above
// kBackgroundDecodeBytes is gathered as the pieces that came, without a copy per piece, and
// joined on a worker; only smaller ones are copied where they arrive. For tests and benchmarks.
struct AnswerCopyCounts {
  qint64 onRequestThread = 0;
  qint64 onWorkers = 0;
};
AnswerCopyCounts answerCopyCounts();

// The settings of an HTTP client; each request copies them when it is prepared.
struct ClientOptions {
  QString baseUrl;
  // None: no limit. Set a value only where it differs from these defaults.
  std::optional<Milliseconds> connectTimeout = kDefaultConnectTimeout;
  std::optional<Milliseconds> sendTimeout;
  // The idle wait: restarts with every byte of the answer.
  std::optional<Milliseconds> receiveTimeout = defaultReceiveTimeout();
  // What a kept (not streamed) answer may take: its body at most maxBodyBytes. None: no limit.
  std::optional<qint64> maxBodyBytes = kDefaultMaxBodyBytes;
  // A whole deadline, from the request's end to the answer's last byte, for a caller that
  // needs one; none by default: a steady answer is never cut for taking long.
  std::optional<Milliseconds> answerDeadline;
  // The floor on every answer's rate, kept or streamed: with the idle wait, what ends a drip.
  // None: no floor.
  std::optional<RateFloor> rateFloor = defaultRateFloor();
  // A request whose query has an integer "limit" keeps at most limit entries of this size,
  // plus kLimitedAnswerSlackBytes: a larger answer is refused as too large before it is read
  // whole. None: the limit bounds nothing.
  std::optional<qint64> maxBytesPerLimitEntry;
  Headers headers;  // default headers, under each request's own
  int maxRedirects = 5;
  bool followRedirects = true;
  StatusValidator validateStatus;  // empty: 200 to 299
  ResponseType responseType = ResponseType::Json;
  // Credential fields that a redirect to another origin (scheme, host, port) does not carry.
  QStringList crossOriginDroppedHeaders = {QStringLiteral("Authorization"), QStringLiteral("Cookie"),
                                           QStringLiteral("Proxy-Authorization")};
};

// An HTTP client over Qt Network with a base address, default headers, time-outs, an
// interceptor chain, redirects (5 at most by default), cancellation and streamed
// bodies. It lives on the thread that made it and is used from that thread's event loop;
// several requests may be in flight at once. Cookies are neither stored nor sent.
class HttpClient {
 public:
  explicit HttpClient(ClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  ClientOptions& options();
  const ClientOptions& options() const;
  void setBaseUrl(const QString& baseUrl);

  // The chain, in order. Changes count for requests fetched afterwards.
  void addInterceptor(std::shared_ptr<Interceptor> interceptor);
  const std::vector<std::shared_ptr<Interceptor>>& interceptors() const;
  void clearInterceptors();
  template <class T>
  std::shared_ptr<T> findInterceptor() const {
    for (const auto& i : interceptors())
      if (auto typed = std::dynamic_pointer_cast<T>(i)) return typed;
    return nullptr;
  }

  // A request with the client's current settings, ready to be changed and fetched.
  RequestOptions prepare(const QString& method, const QString& path) const;

  // Runs the chain's request steps, sends, follows redirects, decodes the answer and
  // runs the answer or error steps. Completes with the answer, or fails with a
  // RequestError.
  Future<Response> fetch(RequestOptions options);

  // Shorthands over prepare + fetch.
  Future<Response> get(const QString& path, const QueryParameters& query = {});
  Future<Response> send(const QString& method, const QString& path, RequestBody body = {},
                        const QueryParameters& query = {});

  QNetworkAccessManager* networkAccessManager() const;
  // Requests fetched whose outcome has not been handed on yet (tests wait for none before
  // they tear down what the answers reach).
  int callsInFlight() const;

  struct Impl;  // internal; shared with the requests in flight

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace rest
