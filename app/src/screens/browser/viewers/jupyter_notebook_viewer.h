#pragma once

#include <functional>

#include <QString>
#include <QWidget>
#include <memory>

#include "platform/program_runner.h"
#include "rest/future.h"

class QLabel;
class QStackedLayout;

namespace vardelo::viewers {

// The text shown instead of the page when the converter cannot convert the notebook.
QString notebookHelpText(const QString& path);
// The help text as a page: escaped and kept as it is laid out.
QString notebookHelpPage(const QString& path);
// The converter itself is not there (no "jupyter", or one without nbconvert): says so and
// names the Debian package that brings it.
QString notebookConverterMissingText(const QString& path);
QString notebookConverterMissingPage(const QString& path);

// One conversion of a notebook to an HTML page by "jupyter nbconvert"; the page, or the
// help page when the converter is missing or fails. Never fails unless cancelled.
struct NotebookConversion {
    std::shared_ptr<ProgramCancellation> cancellation;
    rest::Future<QString> page;
};
NotebookConversion ipynb2html(const QString& path,
                              const QString& program = QStringLiteral("jupyter"));

// A notebook converted once, shown in the HTML view; the conversion still running when the
// viewer goes is cancelled.
class JupyterNotebookViewer : public QWidget {
    Q_OBJECT
  public:
    explicit JupyterNotebookViewer(const QString& path, QWidget* parent = nullptr);
    ~JupyterNotebookViewer() override;

    bool isConverting() const;
    // The page handed to the HTML view, empty until then.
    QString shownHtml() const { return shownHtml_; }
    QString statusText() const;
    QWidget* htmlView() const { return htmlView_; }

  signals:
    void converted();

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void showPage(const QString& html);

    QStackedLayout* stack_;
    QLabel* status_;
    QWidget* htmlView_ = nullptr;
    NotebookConversion conversion_;
    QString shownHtml_;
    QString path_;
    // Makes the shown page again when it is one of ours (the help pages), else empty.
    std::function<QString(const QString& path)> ownPage_;
};

}  // namespace vardelo::viewers
