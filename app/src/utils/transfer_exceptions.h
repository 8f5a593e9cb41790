#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

namespace vardelo {

// Base of the transfer failures: message() is the message, what() the text form.
class TransferException : public std::exception {
  public:
    const QString& message() const { return message_; }
    QString toString() const { return QString::fromStdString(text_); }
    const char* what() const noexcept override { return text_.c_str(); }

  protected:
    TransferException(const QString& prefix, QString message)
        : message_(std::move(message)), text_((prefix + message_).toStdString()) {}

  private:
    QString message_;
    std::string text_;
};

// The downloaded content does not match the digest that the storage announced.
class ChecksumException : public TransferException {
  public:
    ChecksumException(const QString& computed, const QString& expected, const QString& fileName)
        : TransferException(
              QStringLiteral("ChecksumException: "),
              QStringLiteral("MD5 checksum mismatch for downloaded file (%1): expected %2, got %3")
                  .arg(fileName, expected, computed)),
          computed_(computed),
          expected_(expected),
          fileName_(fileName) {}
    const QString& computed() const { return computed_; }
    const QString& expected() const { return expected_; }
    const QString& fileName() const { return fileName_; }

  private:
    QString computed_;
    QString expected_;
    QString fileName_;
};

// A download failed for another reason than the digest.
class S3DownloadException : public TransferException {
  public:
    explicit S3DownloadException(const QString& fileName,
                                 std::optional<QString> customMessage = std::nullopt,
                                 std::optional<int> statusCode = std::nullopt)
        : TransferException(QStringLiteral("S3DownloadException: "),
                            buildMessage(fileName, customMessage, statusCode)),
          fileName_(fileName),
          statusCode_(statusCode) {}
    const QString& fileName() const { return fileName_; }
    std::optional<int> statusCode() const { return statusCode_; }

  private:
    static QString buildMessage(const QString& fileName,
                                const std::optional<QString>& customMessage,
                                std::optional<int> statusCode) {
        if (customMessage) return *customMessage;
        QString m = QStringLiteral("S3 download failed");
        if (statusCode) m += QStringLiteral(" with status code: ") + QString::number(*statusCode);
        return m + QStringLiteral(" for file: ") + fileName;
    }
    QString fileName_;
    std::optional<int> statusCode_;
};

// The answer grew past the most bytes the file may have; nothing of it is kept.
class DownloadTooLargeException : public S3DownloadException {
  public:
    DownloadTooLargeException(const QString& fileName, qint64 bound)
        : S3DownloadException(
              fileName, QStringLiteral("The download is larger than the expected %1 bytes for file: %2")
                            .arg(bound)
                            .arg(fileName)),
          bound_(bound) {}
    qint64 bound() const { return bound_; }

  private:
    qint64 bound_;
};

// The storage announced no digest and the byte count is not the recorded size.
class DownloadSizeMismatchException : public S3DownloadException {
  public:
    DownloadSizeMismatchException(const QString& fileName, qint64 received, qint64 expected)
        : S3DownloadException(fileName,
                              QStringLiteral("Downloaded size (%1 bytes) does not match expected "
                                             "size (%2 bytes) for file: %3")
                                  .arg(received)
                                  .arg(expected)
                                  .arg(fileName)) {}
};

// No byte of the answer arrived for the idle time-out; the download was given up.
class DownloadStalledException : public S3DownloadException {
  public:
    DownloadStalledException(const QString& fileName, int seconds)
        : S3DownloadException(
              fileName,
              QStringLiteral("No data arrived for %1 seconds while downloading file: %2")
                  .arg(seconds)
                  .arg(fileName)),
          seconds_(seconds) {}
    int seconds() const { return seconds_; }

  private:
    int seconds_;
};

// The server record of a version is not yet "secured"; nothing is downloaded.
class RemoteFileStatusException : public TransferException {
  public:
    explicit RemoteFileStatusException(const QString& message)
        : TransferException(QStringLiteral("RemoteFileStatusException: "), message) {}
};

// Every upload attempt failed.
class UploadFailedException : public TransferException {
  public:
    UploadFailedException()
        : TransferException(QString(), QStringLiteral("Failed to upload file after 3 attempts")) {}
};

// The server answered the request for an upload link without one: nothing was sent.
class UploadLinkMissingException : public TransferException {
  public:
    explicit UploadLinkMissingException(const QString& fileName)
        : TransferException(
              QString(), QStringLiteral("The server gave no upload link for %1").arg(fileName)) {}
};

}  // namespace vardelo
