#include "screens/main_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "platform/window_service.h"

namespace vardelo {

QWidget* windowsBuilder(platform::WindowService& windowService, QWidget* page,
                        const QString& title) {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* caption = new QWidget(content);
    caption->setObjectName(QStringLiteral("caption"));
    auto* captionLayout = new QHBoxLayout(caption);
    captionLayout->setContentsMargins(8, 0, 0, 0);
    auto* drag = new platform::WindowDragArea(windowService, caption);
    auto* dragLayout = new QHBoxLayout(drag);
    dragLayout->setContentsMargins(0, 0, 0, 0);
    dragLayout->addWidget(new QLabel(title, drag));
    captionLayout->addWidget(drag, 1);
    captionLayout->addWidget(new platform::WindowCaptionButtons(windowService, caption));
    layout->addWidget(caption);
    if (!page) {
        delete content;
        throw std::invalid_argument("the window frame needs a page");
    }
    layout->addWidget(page, 1);
    return new platform::WindowFrame(content);
}

MainWindow::MainWindow(platform::WindowService& windowService, RouteTable routes,
                       PageBuilder firstScreen, QWidget* parent)
    : QWidget(parent), windowService_(windowService), routes_(std::move(routes)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Fenlow"));
    setMinimumSize(640, 480);
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    windowService_.attach(this);
    showPage(firstScreen(this), QString());
}

void MainWindow::showPage(QWidget* page, const QString& route) {
    QWidget* frame = windowsBuilder(windowService_, page, windowTitle());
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
    showPage(routes_.build(route), route);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    emit exitRequested();
    event->accept();
}

}  // namespace vardelo
