/*
 * Holds the objects shared across the whole process: two pointers that stay null until their
 * setters run and are not deleted here, and notifiers and a log path that are built at their first
 * call.
 */
#include "settings/globals.h"

#include "platform/folders.h"
#include "platform/link_delivery.h"
#include "settings/settings_manager.h"

namespace vardelo {

namespace {
Navigator* gNavigator = nullptr;
}

Navigator* navigatorKey() {
    return gNavigator;
}
void setNavigatorKey(Navigator* navigator) {
    gNavigator = navigator;
}

ValueNotifier<std::optional<std::int64_t>>& maxTabWidthNotifier() {
    // The preference is read once, at the first call; with no user preferences attached by then,
    // the notifier starts at none.
    static ValueNotifier<std::optional<std::int64_t>> notifier(SettingsManager::getMaxTabWidth());
    return notifier;
}

ValueNotifier<bool>& galleryImageFitContainNotifier() {
    static ValueNotifier<bool> notifier(SettingsManager::getGalleryImageFitContain());
    return notifier;
}

ValueNotifier<int>& attributeOrderNotifier() {
    static ValueNotifier<int> notifier(0);
    return notifier;
}

QString loggingDirectory() {
    static const QString path = getLogDir();
    return path;
}

}  // namespace vardelo

namespace vardelo {

namespace {
platform::LinkService* gLinkService = nullptr;
}

platform::LinkService* linkService() {
    return gLinkService;
}
void setLinkService(platform::LinkService* service) {
    gLinkService = service;
    // Own links opened inside the program join the same stream.
    if (service) service->becomeOwnLinkTarget();
}

}  // namespace vardelo
