#pragma once

// The shell's long-lived objects, made once by the start-up in this order and handed down:
// the logging facility, the per-user preference store, the licence texts, the application
// key filter, the decoded tile thumbnails, the sync agent's gateway and the guided tours.
// A test makes a set of its own; two sets share nothing.

#include "licences/licence_registry.h"
#include "prefs_store/storage_service.h"
#include "services/app_key_filter.h"
#include "services/onboarding/tour_overlay.h"
#include "sync_client/sync_mgr.hpp"
#include "utils/tile_thumbnail_image.h"
#include "vardelo_logger/vardelo_logger.h"

namespace vardelo {

struct ShellObjects {
    // The key filter watches the application's keys when there is an application object.
    ShellObjects();
    ~ShellObjects();
    ShellObjects(const ShellObjects&) = delete;
    ShellObjects& operator=(const ShellObjects&) = delete;

    log::VardeloLogger logging;
    prefs::StorageService storage;
    LicenceRegistry licences;
    AppKeyFilter keys;
    TileThumbnailImageCache thumbnails;
    sync_client::SyncMgr sync;
    onboarding::TourOverlay tour;
};

}  // namespace vardelo
