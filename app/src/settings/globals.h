#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/navigator.h"
#include "core/value_notifier.h"

namespace vardelo {

// The navigator of the main window (route changes without a view at hand); none until the
// main window exists.
Navigator* navigatorKey();
void setNavigatorKey(Navigator* navigator);

// Maximum file-tab width; starts from the stored preference.
ValueNotifier<std::optional<std::int64_t>>& maxTabWidthNotifier();
// Whether the gallery shows whole images; starts from the stored preference.
ValueNotifier<bool>& galleryImageFitContainNotifier();
// Increased by 1 whenever the priority attribute list is saved or reset.
ValueNotifier<int>& attributeOrderNotifier();
// Path of the "logs" folder (created at the first use).
QString loggingDirectory();

}  // namespace vardelo

namespace vardelo::platform {
class LinkService;
}

namespace vardelo {
// The service that delivers links of the URL scheme; none until main has started it.
platform::LinkService* linkService();
void setLinkService(platform::LinkService* service);
}  // namespace vardelo
