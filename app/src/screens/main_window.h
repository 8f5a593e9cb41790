#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "screens/router.h"
#include "services/page_services.h"

class QMessageBox;
class QStackedLayout;

namespace vardelo {

class UploadsInFlight;

namespace platform {
class WindowService;
}

// The frameless main window: one page at a time, each wrapped in the window frame.
class MainWindow : public QWidget, public Navigator {
    Q_OBJECT
  public:
    using PageBuilder = std::function<QWidget*(Navigator*)>;

    // The title bars it puts above its pages work with the services.
    MainWindow(platform::WindowService& windowService, const PageServices& services,
               RouteTable routes, PageBuilder firstScreen, QWidget* parent = nullptr);

    void pushReplacementNamed(const QString& route) override;
    QString currentRoute() const override { return currentRoute_; }
    // The page shown now (inside its frame).
    QWidget* currentPage() const { return page_; }
    // The uploads a close asks about (the process's by default).
    void setUploads(UploadsInFlight& uploads) { uploads_ = &uploads; }
    // The close question while it is open, else null.
    QMessageBox* closeQuestion() const;

  signals:
    // Asked before the window closes; the handler runs before the close completes.
    void exitRequested();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void showPage(QWidget* page, const QString& route);
    void endFormsOfPage();
    void askBeforeQuit(const QString& question);

    platform::WindowService& windowService_;
    PageServices services_;
    RouteTable routes_;
    QStackedLayout* stack_;
    QPointer<QWidget> frame_;
    QPointer<QWidget> page_;
    QString currentRoute_;
    UploadsInFlight* uploads_;
    QPointer<QMessageBox> question_;
    bool quitting_ = false;
};

// Wraps a page in the window service's frame with a caption strip (title, drag area and
// the caption buttons) over the services. A missing page is an error.
QWidget* windowsBuilder(platform::WindowService& windowService, const PageServices& services,
                        QWidget* page, const QString& title);

}  // namespace vardelo
