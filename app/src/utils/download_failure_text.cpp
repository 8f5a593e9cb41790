/*
 * Maps the exception of a failed download to the one text a screen shows. The failure is rethrown
 * and caught by type: the download's own exceptions carry their figures with them, while a request
 * error is first classified and then worded from the limits set on its request. Whatever has no
 * text of its own ends in the general one, with its reason cut to 300 characters.
 */
#include "utils/download_failure_text.h"

#include <algorithm>
#include <chrono>

#include "rest/no_answer.h"
#include "rest/request_error.h"
#include "utils/error_texts.h"
#include "utils/safe_paths.h"
#include "utils/transfer_exceptions.h"
#include "utils/transfer_support.h"

namespace vardelo {

namespace download_failure_texts {

QString storageRefused(int status) {
    return QStringLiteral("The storage refused the download (status %1)").arg(status);
}

QString tooLarge(qint64 bound) {
    return QStringLiteral(
               "The storage sent more than the file's %1 bytes; nothing of it was kept")
        .arg(bound);
}

QString stalled(int seconds) {
    return QStringLiteral("The download stopped: no data arrived for %1 seconds").arg(seconds);
}

QString tooSlow(qint64 bytes, int seconds) {
    return QStringLiteral("The download stopped: less than %1 bytes arrived in %2 seconds")
        .arg(bytes)
        .arg(seconds);
}

QString other(const QString& reason) {
    // A bounded prefix: the reason may quote an answer.
    return QStringLiteral("The download failed: ") + reason.left(300);
}

}  // namespace download_failure_texts

namespace {

namespace texts = download_failure_texts;

int wholeSeconds(std::chrono::milliseconds ms) {
    // Rounds up, so a part of a second counts as a whole one, and gives at least 1: 1500 ms
    // becomes 2, 0 ms becomes 1.
    return static_cast<int>(std::max<qint64>(1, (ms.count() + 999) / 1000));
}

QString requestErrorText(const rest::RequestError& error) {
    using Kind = rest::RequestError::Kind;
    // A case that breaks, or whose inner condition fails without a return of its own, reaches the
    // general text at the end.
    switch (rest::classifyNoAnswer(error)) {
        case rest::NoAnswer::certificate:
            return texts::kCertificate;
        case rest::NoAnswer::cancelled:
            return texts::kStopped;
        case rest::NoAnswer::tooLarge:
            if (error.request().maxBodyBytes) return texts::tooLarge(*error.request().maxBodyBytes);
            return texts::other(error.message());
        case rest::NoAnswer::unreachable:
            // Only a receive time-out whose limit is known can name the seconds of silence; other
            // unreachable cases get the network text.
            if (error.kind() == Kind::ReceiveTimeout && error.request().receiveTimeout)
                return texts::stalled(wholeSeconds(*error.request().receiveTimeout));
            return texts::kNetwork;
        case rest::NoAnswer::tooSlow:
            if (error.kind() == Kind::TooSlow && error.request().rateFloor)
                return texts::tooSlow(error.request().rateFloor->bytes,
                                      wholeSeconds(error.request().rateFloor->window));
            return texts::kNetwork;
        case rest::NoAnswer::answered:
            // The status is named only when there is one and the error is about the answer itself;
            // other errors keep their own message.
            if (error.statusCode() > 0 &&
                (error.kind() == Kind::BadResponse || error.kind() == Kind::TooManyRedirects))
                return texts::storageRefused(error.statusCode());
            break;
        case rest::NoAnswer::tokenNotRefreshed:
        case rest::NoAnswer::other:
            break;
    }
    return texts::other(error.message());
}

}  // namespace

QString downloadFailureText(std::exception_ptr failure) {
    if (!failure) return texts::other(QStringLiteral("unknown error"));
    try {
        std::rethrow_exception(failure);
    } catch (const ChecksumException&) {
        return texts::kChecksum;
    } catch (const RemoteFileStatusException&) {
        // Waiting does not bring it: the program that sent it has ended or given up.
        return texts::kUploadUnfinished;
    } catch (const DownloadTooLargeException& e) {
        return texts::tooLarge(e.bound());
    } catch (const DownloadStalledException& e) {
        // The downloader's settle step turns a receive time-out into this exception, with the
        // seconds already rounded up.
        return texts::stalled(e.seconds());
    } catch (const DownloadSizeMismatchException&) {
        return texts::kSizeMismatch;
    } catch (const S3DownloadException& e) {
        // A refused answer carries its status; a repeated checksum header is reported with a
        // message and no status.
        if (e.statusCode()) return texts::storageRefused(*e.statusCode());
        return texts::other(e.message());
    } catch (const UnsafePathException& e) {
        return texts::kNotOnThisComputer + e.message().left(300);
    } catch (const rest::RequestError& e) {
        return requestErrorText(e);
    } catch (...) {
        // The failure passes through redactedFailure before its text is taken, so the screen gets
        // the wording of the redacted one.
        return texts::other(exceptionText(transfer::redactedFailure(failure)));
    }
}

}  // namespace vardelo
