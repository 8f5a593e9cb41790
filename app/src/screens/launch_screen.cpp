#include "screens/launch_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "folders.h"
#include "logging/app_logger.h"
#include "prefs_store/storage_service.h"
#include "screens/router.h"
#include "settings/settings_manager.h"

namespace vardelo {

LaunchScreen::LaunchScreen(Navigator* navigator, LaunchChain chain, QWidget* parent)
    : QWidget(parent), navigator_(navigator), chain_(chain ? std::move(chain) : defaultLaunchChain) {
    setObjectName(QStringLiteral("launch"));
    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(tr("Starting…"), this);
    status_->setAlignment(Qt::AlignCenter);
    status_->setWordWrap(true);
    retry_ = new QPushButton(tr("Retry"), this);
    retry_->hide();
    connect(retry_, &QPushButton::clicked, this, &LaunchScreen::run);
    layout->addStretch();
    layout->addWidget(status_);
    layout->addWidget(retry_, 0, Qt::AlignHCenter);
    layout->addStretch();
    QTimer::singleShot(0, this, &LaunchScreen::run);
}

QString LaunchScreen::defaultLaunchChain() {
    SettingsManager::init();
    prefs::StorageService::instance().initialize(getNoSqlDir());
    return SettingsManager::getServerName() ? kRouteLogin : kRouteServerSelection;
}

QString LaunchScreen::errorText() const { return retry_->isHidden() ? QString() : status_->text(); }

void LaunchScreen::run() {
    retry_->hide();
    status_->setText(tr("Starting…"));
    QString route;
    try {
        route = chain_();
    } catch (const prefs::StorageInitException& e) {
        logger().e(QStringLiteral("The preference store could not be opened"),
                   QString::fromUtf8(e.what()));
        status_->setText(tr("Your local preferences could not be opened.\n%1")
                             .arg(QString::fromUtf8(e.what())));
        retry_->show();
        return;
    } catch (const std::exception& e) {
        logger().e(QStringLiteral("Start-up failed"), QString::fromUtf8(e.what()));
        status_->setText(tr("Vardelo could not start.\n%1").arg(QString::fromUtf8(e.what())));
        retry_->show();
        return;
    }
    if (navigator_) navigator_->pushReplacementNamed(route);
}

}  // namespace vardelo
