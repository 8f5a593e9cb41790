#include "screens/main_window.h"

#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "gateway/server_gateway.h"
#include "models/session_data.h"
#include "platform/window_service.h"
#include "screens/home/sign_out_guard.h"
#include "screens/home/title_bar.h"
#include "services/frame_services.h"
#include "session/api_client.h"
#include "session/session_end.h"
#include "widgets/dialog_barrier.h"
#include "widgets/dialog_keys.h"

namespace vardelo {

namespace {
// Routed pages arrive inside wrappers (connection notice, version check): the client is the
// page itself or the first one within it.
TitleBarClient* titleBarClientOf(QWidget* page) {
    if (auto* client = dynamic_cast<TitleBarClient*>(page)) return client;
    for (QWidget* child : page->findChildren<QWidget*>()) {
        if (auto* client = dynamic_cast<TitleBarClient*>(child)) return client;
    }
    return nullptr;
}
}  // namespace

QWidget* windowsBuilder(platform::WindowService& windowService, const PageServices& services,
                        QWidget* page, const QString& /*title*/) {
    if (!page) throw std::invalid_argument("the window frame needs a page");
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // One bar per window: a page that draws its own (the home page, with its page icons)
    // gets none here; others lend their actions to this one.
    auto* client = titleBarClientOf(page);
    if (!client || !client->drawsOwnTitleBar()) {
        QList<QWidget*> actions = client ? client->titleBarActions() : QList<QWidget*>{};
        layout->addWidget(buildWindowTitleBar(content, windowService, services, actions));
    }
    layout->addWidget(page, 1);
    return new platform::WindowFrame(content);
}

MainWindow::MainWindow(platform::WindowService& windowService, const PageServices& services,
                       RouteTable routes, PageBuilder firstScreen, QWidget* parent)
    : QWidget(parent),
      windowService_(windowService),
      services_(services),
      routes_(std::move(routes)),
      uploads_(&services.gateway.data().uploadsInFlight) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Fenlow"));
    setMinimumSize(640, 480);
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    windowService_.attach(this);
    // A focused button outside a dialog ignores Enter by itself (only Space presses it):
    // the title bar's page icons, the browser page's tool buttons, every routed page.
    pressFocusedButtonOnEnter(this);
    frameServices().windowService = &windowService_;
    platform::WindowService* service = &windowService_;
    connect(service, &QObject::destroyed, [service] {
        if (frameServices().windowService == service) frameServices().windowService = nullptr;
    });
    showPage(firstScreen(this), QString());
}

void MainWindow::endFormsOfPage() {
    // Whatever the page opened over the window stands for that page: left open, a form would
    // hold the next page modal behind it, or take its keys. The question before quitting is
    // the window's own (marked so).
    const QStringList unsaved = endPageForms(this);
    // A page the session's end took: its sign-in page says what typed work went with it.
    for (const QString& form : unsaved) services_.session.sessionEnd().noteUnsavedWork(form);
}

void MainWindow::showPage(QWidget* page, const QString& route) {
    QWidget* frame = windowsBuilder(windowService_, services_, page, windowTitle());
    stack_->addWidget(frame);
    stack_->setCurrentWidget(frame);
    if (frame_) {
        stack_->removeWidget(frame_);
        frame_->deleteLater();
    }
    frame_ = frame;
    page_ = page;
    currentRoute_ = route;
}

void MainWindow::pushReplacementNamed(const QString& route) {
    // The old page's forms go before the next page is built, so that it knows what went (and
    // what the new page opens as it is built stays).
    endFormsOfPage();
    showPage(routes_.build(route), route);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // While files are being uploaded the program ends only when the user says so, and
    // then only after every unfinished file is kept on this computer.
    if (!quitting_) {
        const QString question = uploads_->closeQuestion();
        if (!question.isEmpty()) {
            event->ignore();
            askBeforeQuit(question);
            return;
        }
    }
    emit exitRequested();
    event->accept();
}

QMessageBox* MainWindow::closeQuestion() const {
    return question_.data();
}

void MainWindow::askBeforeQuit(const QString& question) {
    if (question_) {
        question_->raise();
        return;
    }
    QPointer<MainWindow> self(this);
    question_ = askAboutRunningUploads(
        this, *uploads_, question,
        {QStringLiteral("quitDuringUpload"), QStringLiteral("Keep running"),
         QStringLiteral("keepRunning"), QStringLiteral("Quit anyway"), QStringLiteral("quitAnyway")},
        [self] {
            // The database closes with the window: the copies were written before.
            if (!self) return;
            self->quitting_ = true;
            self->close();
        });
    question_->setProperty(kOutlivesPage, true);
}

}  // namespace vardelo
