// The program's dataset panels show their file versions in the file viewer.

#include "screens/browser/file_viewers/file_visualizer.h"
#include "screens/opened_dataset/opened_datasets_panel.h"

namespace {

const bool installed = [] {
    vardelo::OpenedDatasetsPanel::setViewerFactory(
        [](const vardelo::FileDBPtr& file, const vardelo::DatasetDBPtr& dataset, QWidget* parent) -> QWidget* {
            return new vardelo::FileVisualizer(file, dataset, parent);
        });
    return true;
}();

}  // namespace
