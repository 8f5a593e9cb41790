// Files a data server no one controls may hold: damaged and locked PDFs.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>

#include "document_viewers_test_support.h"
#include "screens/browser/viewers/pdf_viewer_widget.h"
#include "test_support.h"

namespace vardelo::testing {
namespace {

using namespace vardelo::viewers;

// Feeds a PDF viewer one good document and four that cannot be opened, and checks what it then
// shows and logs. One helper paints the good file, whose first third also serves as the truncated
// case; the other assembles an encrypted file by hand. Each file is written to disk and opened by
// a viewer of its own, and for the bad ones the log is read only from where it stood before that
// viewer was made.
QByteArray onePagePdf() {
    QByteArray bytes;
    {
        // The scope ends before the bytes are returned: the painter goes first and finishes the
        // document, then the writer, then the buffer. Returning from inside would hand out an
        // unfinished PDF.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawText(QPointF(100, 100), QStringLiteral("Page one"));
    }
    return bytes;
}

// A document whose standard security handler does not take the empty password.
QByteArray lockedPdf() {
    QByteArray out = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    const QByteArray u(32, '\x5a'), o(32, '\x3c');
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /Filter /Standard /V 1 /R 2 /O <" + o.toHex() + "> /U <" + u.toHex() + "> /P -4 >>",
    };
    for (int i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it is the position of its "N 0 obj" line. The
        // first is 9, the length of the header line.
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 5\n0000000000 65535 f \n";
    // A cross-reference entry is exactly 20 bytes: ten digits for the offset and ten more
    // characters up to the line end, so 9 becomes 0000000009.
    for (qsizetype at : offsets) out += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size 5 /Root 1 0 R /Encrypt 4 0 R /ID [<0123456789abcdef0123456789abcdef> "
           "<0123456789abcdef0123456789abcdef>] >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

TEST(PdfViewer, BrokenDocumentsSayWhyCentredAndLogIt) {
    ensureApp();
    ViewerFiles files;
    const QByteArray good = onePagePdf();
    // Keeps the truncated case meaningful: with more than 200 bytes, a third is at least 67.
    ASSERT_GT(good.size(), 200);
    {
        PDFViewerWidget viewer(files.write(QStringLiteral("good.pdf"), good));
        EXPECT_EQ(viewer.document()->pageCount(), 1);
        EXPECT_EQ(viewer.errorText(), QString());
        EXPECT_FALSE(viewer.view()->isHidden());
    }
    struct Case {
        const char* name;
        QByteArray bytes;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"truncated.pdf", good.left(good.size() / 3), QStringLiteral("Error loading PDF: ")},
        {"garbage.pdf", QByteArray("this is no document at all\x01\x02\x03", 29), QStringLiteral("Error loading PDF: ")},
        {"empty.pdf", QByteArray(), QStringLiteral("Error loading PDF: ")},
        {"locked.pdf", lockedPdf(), kPdfPasswordProtected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages of earlier cases stay in the log, so only the text after this length counts for
        // the present one.
        const qsizetype logBefore = appLogText().size();
        PDFViewerWidget viewer(files.write(QString::fromLatin1(c.name), c.bytes));
        viewer.resize(400, 300);
        EXPECT_TRUE(viewer.errorText().startsWith(c.shown)) << viewer.errorText().toStdString();
        EXPECT_TRUE(viewer.view()->isHidden());
        auto* label = viewer.findChild<QLabel*>(QStringLiteral("pdfError"));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->alignment(), Qt::AlignCenter);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(appLogText().mid(logBefore).contains(QStringLiteral("Error loading PDF ") +
                                                         QString::fromLatin1(c.name)));
    }
}

}  // namespace
}  // namespace vardelo::testing
