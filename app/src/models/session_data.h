#pragma once

// What one program keeps of its datasets beside the database rows while it runs: the fields a
// local edit changed that the server has not taken yet, the uploads it is sending now, the
// ones it announced and has not confirmed, the bytes of the running uploads, the records
// of the other scopes its shown datasets belong to, its thumbnail lookups and the file version
// whose thumbnail preview is open. The start-up makes one per program and hands it down with
// the server gateway; a test makes its own.

#include "core/value_notifier.h"
#include "models/file_db.h"
#include "models/kept_edits.h"
#include "models/other_scope_records.h"
#include "models/thumbnail_lookups.h"
#include "models/unconfirmed_uploads.h"
#include "models/uploads_in_flight.h"
#include "utils/upload_utils.h"

namespace vardelo {

struct SessionData {
    KeptEdits keptEdits;
    UploadsInFlight uploadsInFlight;
    UnconfirmedUploads unconfirmedUploads;
    UploadProgress uploadProgress;
    OtherScopeRecords otherScopes;
    ThumbnailLookups thumbnails;
    // The file version whose thumbnail preview is open, or none.
    ValueNotifier<FileDBPtr> thumbnailPreview;
};

}  // namespace vardelo
