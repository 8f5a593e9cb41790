/*
 * Converts a notebook to HTML with an external program and shows the result in a web view. The
 * constructor starts ipynb2html, whose future yields the converted page or a help page; the finish
 * handler passes the HTML to showPage and emits converted(). For a help page, ownPage_ keeps the
 * function that made it, so that changeEvent can build it again after a palette change. The
 * destructor cancels through the token shared with the conversion.
 */
#include "screens/browser/viewers/jupyter_notebook_viewer.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QStandardPaths>

#include "logging/app_logger.h"
#include "screens/browser/viewers/html_file_web_viewer.h"
#include "ui_common/plain_label.h"

#include <QApplication>
#include <QPalette>

namespace vardelo::viewers {

namespace {
// A help text as a page of its own, escaped and wrapped, in the theme's page colours (a web
// page is white unless it says otherwise, unreadable beside a dark theme).
QString preformattedPage(const QString& text) {
    const QPalette palette = QApplication::palette();
    // The colours are filled in before the text is appended, so a "%1" in a file name stays as it
    // is.
    return QStringLiteral("<html><body style=\"background: %1; color: %2\">"
                          "<pre style=\"white-space: pre-wrap\">")
               .arg(palette.color(QPalette::Base).name(), palette.color(QPalette::Text).name()) +
           text.toHtmlEscaped() + QStringLiteral("</pre></body></html>");
}
}  // namespace

QString notebookHelpText(const QString& path) {
    // The last piece after a slash: "/a/b.ipynb" gives "b.ipynb", and a path without a slash is
    // kept whole.
    const QString name = path.section(QLatin1Char('/'), -1);
    return QStringLiteral("Could not read file ") + name +
           QStringLiteral(
               ". \n\nPlease ensure jupyter notebook is installed in your computer and accessible "
               "from terminal.\n\nIf you have jupyter installed, please upgrade package nbconvert: "
               "pip "
               "install nbconvert --upgrade");
}

QString notebookHelpPage(const QString& path) {
    return preformattedPage(notebookHelpText(path));
}

QString notebookConverterMissingText(const QString& path) {
    const QString name = path.section(QLatin1Char('/'), -1);
    return QStringLiteral("Could not show the notebook ") + name +
           QStringLiteral(
               ": its converter \"jupyter nbconvert\" is not installed.\n\nOn Debian or Ubuntu, "
               "install "
               "the package jupyter-nbconvert (sudo apt install jupyter-nbconvert), then open the "
               "file "
               "again.");
}

QString notebookConverterMissingPage(const QString& path) {
    return preformattedPage(notebookConverterMissingText(path));
}

// Returns at once with the conversion under way. A program that ran is judged by its exit code in
// then(); a failed future goes to catchError(), which picks a help page by whether the program can
// be found.
NotebookConversion ipynb2html(const QString& path, const QString& program) {
    NotebookConversion conversion;
    // Built when the answer comes, in the theme of that moment.
    const auto help = [path] { return notebookHelpPage(path); };
    const auto missing = [path] { return notebookConverterMissingPage(path); };
    // One token is shared by the caller, the program's options and the error handler, which is how
    // the handler tells a cancelled run from a failed one.
    conversion.cancellation = std::make_shared<ProgramCancellation>();
    ProgramOptions options;
    options.cancellation = conversion.cancellation;
    options.maxOutputBytes = qsizetype(1) << 30;  // a page with its pictures inlined
    auto cancellation = conversion.cancellation;
    // With --stdout nbconvert writes the page to its standard output instead of a file beside the
    // notebook.
    conversion.page =
        startProgram(program,
                     QStringList{QStringLiteral("nbconvert"), QStringLiteral("--to"),
                                 QStringLiteral("html"), QStringLiteral("--stdout"), path},
                     options)
            .then([help, missing](const ProgramResult& outcome) {
                // Only the exit code decides here: what a successful run wrote to standard error
                // is ignored.
                if (outcome.exitCode == 0) return QString::fromUtf8(outcome.standardOutput);
                const QString errors = QString::fromUtf8(outcome.standardError);
                logger().e(QStringLiteral("Error: ") + errors);
                // "jupyter" without its nbconvert command: "Jupyter command `jupyter-nbconvert` not
                // found."
                if (errors.contains(QLatin1String("jupyter-nbconvert")) &&
                    errors.contains(QLatin1String("not found")))
                    return missing();
                return help();
            })
            .catchError([help, missing, program, cancellation](std::exception_ptr error) {
                // A viewer that went away needs neither the page nor a log line.
                if (cancellation->isCancelled()) std::rethrow_exception(error);
                QString message;
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    message = QString::fromUtf8(e.what());
                } catch (...) {
                    message = QStringLiteral("unknown error");
                }
                logger().e(QStringLiteral("An error occurred: ") + message);
                // A program given with a slash is checked as a file, a bare name such as "jupyter"
                // is looked up in PATH. If it is there, the failure had another cause and the
                // general help fits better than the advice to install it.
                const bool found = program.contains(QLatin1Char('/'))
                                       ? QFileInfo(program).isExecutable()
                                       : !QStandardPaths::findExecutable(program).isEmpty();
                return found ? help() : missing();
            });
    return conversion;
}

JupyterNotebookViewer::JupyterNotebookViewer(const QString& path, QWidget* parent)
    : QWidget(parent), stack_(new QStackedLayout(this)), status_(new QLabel(this)), path_(path) {
    status_->setAlignment(Qt::AlignCenter);
    status_->setTextFormat(Qt::PlainText);
    status_->setText(QStringLiteral("Loading Jupyter notebook..."));
    stack_->addWidget(status_);
    conversion_ = ipynb2html(path);
    // The handler can run after the viewer is gone; the guarded pointer is then null and nothing
    // is touched.
    QPointer<JupyterNotebookViewer> self(this);
    conversion_.page.onFinished([self](const rest::Future<QString>& f) {
        if (!self) return;
        // The future carries bare HTML with no mark of its origin, so a help page is recognised by
        // making it again and comparing the two.
        if (f.hasValue()) {
            // A page of ours follows the theme from here on; the converter's own does not.
            if (f.value() == notebookHelpPage(self->path_))
                self->ownPage_ = notebookHelpPage;
            else if (f.value() == notebookConverterMissingPage(self->path_))
                self->ownPage_ = notebookConverterMissingPage;
            self->showPage(f.value());
        } else {
            QString message = QStringLiteral("unknown error");
            try {
                std::rethrow_exception(f.error());
            } catch (const std::exception& e) {
                message = QString::fromUtf8(e.what());
            } catch (...) {
            }
            logger().e(message);
            ui::setPlainText(self->status_, QStringLiteral("Error: ") + message);
            self->status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
        // Emitted after a page and after an error alike, once shownHtml() or statusText() already
        // gives the outcome.
        emit self->converted();
    });
}

// Makes a new view for each page. It becomes the current one before the old view leaves the stack,
// so the loading label does not come up in between; the old view is deleted later, from the event
// loop.
void JupyterNotebookViewer::showPage(const QString& html) {
    shownHtml_ = html;
    QWidget* old = htmlView_;
    htmlView_ = HtmlFileWebViewerWindows::fromText(html, this);
    stack_->addWidget(htmlView_);
    stack_->setCurrentWidget(htmlView_);
    if (old) {
        stack_->removeWidget(old);
        old->deleteLater();
    }
}

void JupyterNotebookViewer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A help page shown in the theme it was made in would stay white in a dark window, or
    // dark in a light one: made again in the new theme's colours.
    if (event->type() != QEvent::PaletteChange || !ownPage_ || !htmlView_) return;
    // A palette change that leaves the page and text colours alone gives the same HTML, and the
    // view is kept.
    const QString page = ownPage_(path_);
    if (page != shownHtml_) showPage(page);
}

// Cancelling makes the error handler in ipynb2html pass the error on without logging it or
// building a help page.
JupyterNotebookViewer::~JupyterNotebookViewer() {
    if (conversion_.cancellation) conversion_.cancellation->cancel();
}

bool JupyterNotebookViewer::isConverting() const {
    return conversion_.page.isValid() && !conversion_.page.isFinished();
}
// Gives the loading or error text while the label is in front, and an empty string once a page has
// replaced it.
QString JupyterNotebookViewer::statusText() const {
    return stack_->currentWidget() == status_ ? status_->text() : QString();
}

}  // namespace vardelo::viewers
