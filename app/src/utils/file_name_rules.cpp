/*
 * Tells a file's kind from the ending of its name, and whether an HDF5 file has anything to plot.
 * The kind tests compare the lower-cased ending with fixed lists and never open the file. The plot
 * question goes to a counter that setRecommendedPlotCounter installs for the whole process; until
 * then the answer is false.
 */
#include "utils/file_name_rules.h"

#include <QStringList>
#include <exception>
#include <utility>

namespace vardelo {

namespace {

bool hasExtension(const QString& nameOrPath, const QStringList& extensions) {
    return extensions.contains(fileExtension(nameOrPath));
}

// Built on first use, so it exists whenever the setter or isHDF5plottable first asks for it.
RecommendedPlotCounter& plotCounter() {
    static RecommendedPlotCounter counter;
    return counter;
}

}  // namespace

QString fileExtension(const QString& nameOrPath) {
    const qsizetype dot = nameOrPath.lastIndexOf(QLatin1Char('.'));
    // "Run.NC" gives "nc" and "a." gives an empty text. Folders are not split off: "/data.v2/json"
    // gives "v2/json", which matches no list.
    return (dot < 0 ? nameOrPath : nameOrPath.mid(dot + 1)).toLower();
}

bool isJSON(const QString& n) {
    return hasExtension(n, {"json"});
}

bool isSupportedText(const QString& n) {
    return hasExtension(n, {"txt", "log", "texinfo", "bib", "ftxt", "csv"});
}

bool isJupyterNb(const QString& n) {
    return hasExtension(n, {"ipynb"});
}

bool isHDF5File(const QString& n) {
    return hasExtension(n, {"h5", "hdf5", "nc"});
}

bool isHtmlFile(const QString& n) {
    return hasExtension(n, {"html", "svg"});
}

bool isSupportedImage(const QString& n) {
    return hasExtension(
        n, {"jpg", "jpeg", "png", "gif", "bmp", "wbmp", "webp", "ico", "raw", "tiff", "tif"});
}

bool isPdfFile(const QString& n) {
    return hasExtension(n, {"pdf"});
}

bool isSupportedCode(const QString& n) {
    return hasExtension(
        n, {"py", "diff", "yaml", "yml", "sh", "ini", "cfg", "conf", "config", "properties", "java",
            "js", "ts", "dart", "r", "rmd", "rst", "tex", "texi"});
}

bool isMarkdown(const QString& n) {
    return hasExtension(n, {"md", "markdown", "mdown", "mkd"});
}

kaplet_client::FileType infearTypeFromExtension(const QString& n) {
    using kaplet_client::FileType;
    if (isSupportedImage(n)) return FileType::UNKNOWN;
    if (isHtmlFile(n)) return FileType::UNKNOWN;
    if (isHDF5File(n)) return FileType::hDF5;
    if (isJupyterNb(n)) return FileType::UNKNOWN;
    if (isSupportedText(n)) return FileType::UNKNOWN;
    if (isJSON(n)) return FileType::JSON;
    return FileType::UNKNOWN;
}

void setRecommendedPlotCounter(RecommendedPlotCounter counter) {
    plotCounter() = std::move(counter);
}

rest::Future<bool> isHDF5plottable(const QString& fileKey, const QString& localPath) {
    const RecommendedPlotCounter& counter = plotCounter();
    // Calling an empty std::function would throw std::bad_function_call.
    if (!counter) return rest::Future<bool>::ready(false);
    rest::Future<int> count;
    try {
        count = counter(fileKey, localPath);
    } catch (...) {
        // The counter threw before handing out a future; the caller still gets its answer through
        // one.
        return rest::Future<bool>::ready(false);
    }
    if (!count.isValid()) return rest::Future<bool>::ready(false);
    return count.then([](const int& n) { return n > 0; }).catchError([](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const DamagedHdf5File&) {
            // Passes the damage on to the caller's future; other failures leave the try block and
            // become false.
            throw;
        } catch (...) {
        }
        return false;
    });
}

}  // namespace vardelo
