#pragma once

#include <stdexcept>

// Reading the head of a text file without holding more of it than is shown: strict UTF-8,
// read in chunks, stopping as soon as enough lines have arrived.

#include <QString>
#include <QStringList>
#include <cstdint>

namespace vardelo::viewers {

// Checks UTF-8 byte by byte across chunk borders; overlong forms, surrogates and code
// points above U+10FFFF are malformed.
class Utf8Validator {
  public:
    // False once a malformed byte has been seen.
    bool feed(char byte);
    // True when no sequence is left open at the end.
    bool complete() const { return need_ == 0 && ok_; }
    bool ok() const { return ok_; }

  private:
    int need_ = 0;
    std::uint32_t codePoint_ = 0;
    std::uint32_t minimum_ = 0;
    bool ok_ = true;
};

struct TextHead {
    // The lines split at "\n" (a carriage return stays with its line).
    QStringList lines;
    // True when the file holds more than what `lines` shows.
    bool truncated = false;
    // True when some line was cut at the line length limit (and so is shorter than in the file).
    bool linesShortened = false;
};

struct TextHeadLimits {
    int maxLines = 1000;
    // A line is kept up to this many bytes; the rest of it is skipped. A line in view is laid
    // out whole, and a screen holds some forty of them: the work of a screen is bounded here.
    qsizetype maxLineBytes = 4 * 1024;
    // Reading stops here, however few lines have arrived (a file without line feeds).
    qint64 maxBytesRead = 64ll * 1024 * 1024;
};

// What was read is not UTF-8 (UTF-16, another encoding, binary data).
class NotUtf8Text : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The first lines of the file. Throws std::runtime_error with the reason when the file
// cannot be opened or read, NotUtf8Text when what was read is not UTF-8.
TextHead readTextHead(const QString& path, const TextHeadLimits& limits = {});

// Counts lines ended by LF, CRLF or a lone CR (a final line end starts no further line)
// and stops once more than `limit` have been seen. Throws std::runtime_error("Failed to
// read file: <reason>") on an open, read or decoding failure.
bool hasMoreLinesThan(const QString& path, int limit);

// The whole file as strict UTF-8; throws std::runtime_error with the reason.
QString readWholeUtf8File(const QString& path);

// The bytes the functions above have read since the program started, on the application's
// main thread and elsewhere: a large file is read on a worker.
struct ViewerBytesRead {
    qint64 onMainThread = 0;
    qint64 elsewhere = 0;
};
ViewerBytesRead viewerBytesRead();

}  // namespace vardelo::viewers
