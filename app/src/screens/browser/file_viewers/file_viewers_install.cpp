// The program's dataset panels show their file versions in the file viewer and their
// pictures in the gallery.

#include "screens/browser/file_viewers/panel_slots.h"

namespace {

const bool fileViewersInstalled = [] {
    vardelo::installPanelViewers();
    return true;
}();

}  // namespace
