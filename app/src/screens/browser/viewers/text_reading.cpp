/*
 * Reads files for the viewers as strict UTF-8: a bounded head, a line count that stops early, or
 * the whole text. The three readers open the file, add what arrived to a tally kept by thread, and
 * feed bytes to a Utf8Validator before using them. Failures leave as exceptions. The two chunked
 * readers carry their state from read to read, since a character or a CRLF may straddle a chunk
 * border.
 */
#include "screens/browser/viewers/text_reading.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <stdexcept>

namespace vardelo::viewers {

namespace {

constexpr qint64 kChunk = 64 * 1024;

std::atomic<qint64> readOnMainThread{0};
std::atomic<qint64> readElsewhere{0};

// Counts what the viewers read by the thread that reads it.
void counted(qsizetype bytes) {
    // Before a QCoreApplication exists there is no main thread to compare with, and the bytes
    // count as read elsewhere.
    const QCoreApplication* app = QCoreApplication::instance();
    const bool onMain = app && QThread::currentThread() == app->thread();
    (onMain ? readOnMainThread : readElsewhere).fetch_add(bytes, std::memory_order_relaxed);
}

std::runtime_error failure(const QString& reason) {
    return std::runtime_error(reason.toStdString());
}

void openOrThrow(QFile& file) {
    if (QFileInfo(file.fileName()).isDir())
        throw failure(QStringLiteral("Is a directory: ") + file.fileName());
    if (!file.open(QIODevice::ReadOnly)) throw failure(file.errorString());
}

// Drops a character left incomplete at the end of a cut.
void trimPartialCharacter(QByteArray& bytes) {
    // Steps back over continuation bytes to the last lead byte. For 61 E2 82, start ends at 2, the
    // lead E2 calls for 3 bytes but 2 are there, and the cut leaves 61.
    qsizetype start = bytes.size();
    while (start > 0 && (static_cast<unsigned char>(bytes[start - 1]) & 0xC0) == 0x80) --start;
    if (start == 0) return;
    const auto lead = static_cast<unsigned char>(bytes[start - 1]);
    if (lead < 0xC0) return;
    const qsizetype length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (bytes.size() - (start - 1) < length) bytes.truncate(start - 1);
}

NotUtf8Text malformed(qint64 offset) {
    return NotUtf8Text(QStringLiteral("Invalid UTF-8 byte at offset %1").arg(offset).toStdString());
}

}  // namespace

// need_ is the number of continuation bytes still due. A lead byte sets it, together with
// minimum_, the smallest code point that needs a sequence of that length. A failure is final.
bool Utf8Validator::feed(char c) {
    if (!ok_) return false;
    const auto b = static_cast<unsigned char>(c);
    if (need_ == 0) {
        if (b < 0x80) return true;
        if ((b & 0xE0) == 0xC0) {
            need_ = 1, codePoint_ = b & 0x1F, minimum_ = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            need_ = 2, codePoint_ = b & 0x0F, minimum_ = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            need_ = 3, codePoint_ = b & 0x07, minimum_ = 0x10000;
        } else {
            ok_ = false;
        }
        return ok_;
    }
    if ((b & 0xC0) != 0x80) return ok_ = false;
    codePoint_ = (codePoint_ << 6) | (b & 0x3F);
    // Judged once the sequence is whole: C0 AF gives 0x2F, below the minimum 0x80, so it is
    // overlong; ED A0 80 gives the surrogate 0xD800.
    if (--need_ == 0 && (codePoint_ < minimum_ || codePoint_ > 0x10FFFF ||
                         (codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF)))
        ok_ = false;
    return ok_;
}

TextHead readTextHead(const QString& path, const TextHeadLimits& limits) {
    QFile file(path);
    openOrThrow(file);
    TextHead head;
    Utf8Validator utf8;
    QByteArray line;
    bool lineCut = false;
    qint64 offset = 0;
    QByteArray chunk;
    while (true) {
        chunk = file.read(kChunk);
        counted(chunk.size());
        if (chunk.isEmpty()) {
            if (file.error() != QFileDevice::NoError) throw failure(file.errorString());
            break;
        }
        for (char c : chunk) {
            // Bytes beyond a line's cut are checked too, so skipped text can still raise
            // NotUtf8Text.
            if (!utf8.feed(c)) throw malformed(offset);
            ++offset;
            if (c == '\n') {
                head.lines.append(QString::fromUtf8(line));
                line.clear();
                lineCut = false;
                if (head.lines.size() == limits.maxLines) {
                    // Whatever follows this line feed is at least one more line.
                    head.truncated = true;
                    return head;
                }
                continue;
            }
            // A line of exactly maxLineBytes stays whole; one more byte marks it cut, and the rest
            // is dropped up to the line feed.
            if (!lineCut && line.size() < limits.maxLineBytes) {
                line.append(c);
            } else if (!lineCut) {
                lineCut = true;
                head.truncated = true;
                head.linesShortened = true;
                trimPartialCharacter(line);
            }
        }
        // Tested between chunks, so the read may pass the bound by less than one chunk. A
        // character left open by the chunk's end is trimmed, not treated as malformed.
        if (offset >= limits.maxBytesRead) {
            head.truncated = true;
            trimPartialCharacter(line);
            head.lines.append(QString::fromUtf8(line));
            return head;
        }
    }
    if (!utf8.complete()) throw malformed(offset);
    // Appended even when empty: "a\n" gives "a" and "", and an empty file gives one empty line.
    head.lines.append(QString::fromUtf8(line));
    return head;
}

bool hasMoreLinesThan(const QString& path, int limit) {
    try {
        QFile file(path);
        openOrThrow(file);
        Utf8Validator utf8;
        qint64 ended = 0;       // lines whose end has been seen
        bool openLine = false;  // bytes after the last line end
        bool afterCr = false;
        qint64 offset = 0;
        while (true) {
            const QByteArray chunk = file.read(kChunk);
            counted(chunk.size());
            if (chunk.isEmpty()) {
                if (file.error() != QFileDevice::NoError) throw failure(file.errorString());
                break;
            }
            for (char c : chunk) {
                if (!utf8.feed(c)) throw malformed(offset);
                ++offset;
                if (c == '\n') {
                    // The CR of a CRLF has already counted the line, even if it came in the
                    // previous chunk.
                    if (!afterCr) ++ended;
                    afterCr = false;
                    openLine = false;
                } else if (c == '\r') {
                    ++ended;
                    afterCr = true;
                    openLine = false;
                } else {
                    afterCr = false;
                    openLine = true;
                }
                // The answer is settled here, so malformed bytes further on go unreported.
                if (ended + (openLine ? 1 : 0) > limit) return true;
            }
        }
        if (!utf8.complete()) throw malformed(offset);
        return ended + (openLine ? 1 : 0) > limit;
    } catch (const std::exception& e) {
        // NotUtf8Text loses its type here: callers get a plain std::runtime_error.
        throw std::runtime_error(std::string("Failed to read file: ") + e.what());
    }
}

QString readWholeUtf8File(const QString& path) {
    QFile file(path);
    openOrThrow(file);
    const QByteArray bytes = file.readAll();
    counted(bytes.size());
    if (file.error() != QFileDevice::NoError) throw failure(file.errorString());
    // QString::fromUtf8 would replace malformed bytes instead of failing, so they are looked for
    // first.
    Utf8Validator utf8;
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (!utf8.feed(bytes[i])) throw malformed(i);
    if (!utf8.complete()) throw malformed(bytes.size());
    return QString::fromUtf8(bytes);
}

ViewerBytesRead viewerBytesRead() {
    return {readOnMainThread.load(std::memory_order_relaxed), readElsewhere.load(std::memory_order_relaxed)};
}

}  // namespace vardelo::viewers
