/*
 * Registers two factories with the dataset panel, one for the viewer of a single file and one for
 * the image gallery, so that the panel can create both as plain widgets under the parent it passes
 * in.
 */
#include "screens/browser/file_viewers/panel_slots.h"

#include "screens/browser/file_viewers/file_visualizer.h"
#include "screens/browser/file_viewers/image_gallery.h"
#include "screens/opened_dataset/opened_datasets_panel.h"

namespace vardelo {

void installPanelViewers() {
    OpenedDatasetsPanel::setViewerFactory(
        [](const FileDBPtr& file, const DatasetDBPtr& dataset, QWidget* parent) -> QWidget* {
            return new FileVisualizer(file, dataset, parent);
        });
    OpenedDatasetsPanel::setGalleryFactory(
        [](std::vector<FileDBPtr> images, std::function<void(const FileDBPtr&)> onOpen, QWidget* parent) -> QWidget* {
            return new ImageGallery(std::move(images), std::move(onOpen), parent);
        });
}

}  // namespace vardelo
