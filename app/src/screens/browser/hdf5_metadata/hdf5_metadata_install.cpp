// The program's dataset panels show the HDF5 metadata view in their side panel.

#include "screens/browser/hdf5_metadata/hdf5_metadata_viewer.h"
#include "screens/opened_dataset/metadata_side_panel.h"

namespace {

const bool hdf5MetadataInstalled = [] {
    vardelo::MetadataSidePanel::setViewerFactory([](const vardelo::FileDBPtr& file, QWidget* parent) -> QWidget* {
        return new vardelo::Hdf5MetadataViewer(file, parent);
    });
    return true;
}();

}  // namespace
