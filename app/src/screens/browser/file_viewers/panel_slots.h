#pragma once

// Puts the file viewer and the image gallery into the dataset panel's slots.

namespace vardelo {

void installPanelViewers();

}  // namespace vardelo
