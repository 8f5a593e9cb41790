#pragma once

// Pictures that lie about their size or cost far more to decode than their bytes suggest,
// written at test time.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtEndian>
#include <cstdint>

namespace vardelo::testing {

inline std::uint32_t pngCrc(const QByteArray& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray pngChunk(const char* type, const QByteArray& data) {
    QByteArray len(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), len.data());
    const QByteArray body = QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(pngCrc(body), crc.data());
    return len + body + crc;
}

inline QString writeImageBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(bytes);
    return path;
}

// A few hundred bytes whose header claims w x h pixels of 8-bit RGBA; the pixel data is cut off.
inline QString writeHugeHeaderPng(const QString& path, quint32 w, quint32 h) {
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(w, ihdr.data());
    qToBigEndian<quint32>(h, ihdr.data() + 4);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 6;  // RGBA
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
                           pngChunk("IDAT", QByteArray::fromHex("789c030000000001")) + pngChunk("IEND", {});
    return writeImageBytes(path, png);
}

// A vector picture of w x h that a careless decoder renders at its own size, saved under
// whatever name the caller gives (a .png name in the hostile cases).
inline QString writeHugeSvg(const QString& path, int w, int h) {
    return writeImageBytes(path, QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\">"
                                           "<rect width=\"100%\" height=\"100%\" fill=\"#c33\"/></svg>")
                                .arg(w)
                                .arg(h)
                                .toUtf8());
}

// A real, complete 1-bit PNG of w x h: about 150 KB for 30000 x 30000, written by the system
// Python so that the test process never holds the raw rows.
inline QString writeOneBitPng(const QString& path, int w, int h) {
    const QString script = QStringLiteral(
        "import sys, zlib, struct\n"
        "w, h, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]\n"
        "def chunk(t, d):\n"
        "    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)\n"
        "row = b'\\x00' + b'\\x55' * ((w + 7) // 8)\n"
        "c = zlib.compressobj(9)\n"
        "parts = [c.compress(row) for _ in range(h)]\n"
        "parts.append(c.flush())\n"
        "data = b''.join(parts)\n"
        "with open(path, 'wb') as f:\n"
        "    f.write(b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 1, 0, 0, 0, 0))\n"
        "            + chunk(b'IDAT', data) + chunk(b'IEND', b''))\n");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, QString::number(w), QString::number(h), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return path;
}

}  // namespace vardelo::testing
