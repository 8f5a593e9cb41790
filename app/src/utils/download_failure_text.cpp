#include "utils/download_failure_text.h"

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

QString other(const QString& reason) {
    // A bounded prefix: the reason may quote an answer.
    return QStringLiteral("The download failed: ") + reason.left(300);
}

}  // namespace download_failure_texts

namespace {

namespace texts = download_failure_texts;

QString requestErrorText(const rest::RequestError& error) {
    using Kind = rest::RequestError::Kind;
    switch (error.kind()) {
        case Kind::ConnectionTimeout:
        case Kind::SendTimeout:
        case Kind::ReceiveTimeout:
        case Kind::BadCertificate:
        case Kind::ConnectionError:
            return texts::kNetwork;
        case Kind::BadResponse:
        case Kind::TooManyRedirects:
            if (error.statusCode() > 0) return texts::storageRefused(error.statusCode());
            return texts::kNetwork;
        case Kind::Cancel:
        case Kind::Unknown:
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
    } catch (const DownloadTooLargeException& e) {
        return texts::tooLarge(e.bound());
    } catch (const DownloadStalledException& e) {
        return texts::stalled(e.seconds());
    } catch (const DownloadSizeMismatchException&) {
        return texts::kSizeMismatch;
    } catch (const S3DownloadException& e) {
        if (e.statusCode()) return texts::storageRefused(*e.statusCode());
        return texts::other(e.message());
    } catch (const UnsafePathException& e) {
        return texts::kNotOnThisComputer + e.message().left(300);
    } catch (const rest::RequestError& e) {
        return requestErrorText(e);
    } catch (...) {
        return texts::other(exceptionText(transfer::redactedFailure(failure)));
    }
}

}  // namespace vardelo
