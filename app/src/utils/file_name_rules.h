#pragma once

#include <QString>
#include <functional>
#include <stdexcept>

#include "kaplet_client/records/files.hpp"
#include "rest/future.h"

namespace vardelo {

// A file's kind for viewing, told by the lower-cased text after the last "." of its name
// (a name without "." is compared whole). The lists do not overlap.
QString fileExtension(const QString& nameOrPath);
bool isJSON(const QString& nameOrPath);
bool isSupportedText(const QString& nameOrPath);
bool isJupyterNb(const QString& nameOrPath);
bool isHDF5File(const QString& nameOrPath);
bool isHtmlFile(const QString& nameOrPath);
bool isSupportedImage(const QString& nameOrPath);
bool isPdfFile(const QString& nameOrPath);
bool isSupportedCode(const QString& nameOrPath);
bool isMarkdown(const QString& nameOrPath);

// The server kind of a file about to be added: HDF5 for h5, hdf5 and nc, JSON for json,
// UNKNOWN for everything else.
kaplet_client::FileType infearTypeFromExtension(const QString& nameOrPath);

// The plot engine's recommended plots of a file ("<uuid>_<versionId>" key, local path),
// answered as their number. The plot engine installs it when it starts.
using RecommendedPlotCounter =
    std::function<rest::Future<int>(const QString& fileKey, const QString& localPath)>;
void setRecommendedPlotCounter(RecommendedPlotCounter counter);

// An HDF5 file the plot engine cannot read because of its content (cut short, damaged); the
// text is the engine's reason, such as "The file is damaged or cut short: truncated file: ...".
class DamagedHdf5File : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// True when the plot engine recommends at least one plot; false when it recommends none,
// fails in any other way, or is not running. A damaged file fails with DamagedHdf5File:
// saying it holds nothing plottable would name the wrong cause.
rest::Future<bool> isHDF5plottable(const QString& fileKey, const QString& localPath);

}  // namespace vardelo
