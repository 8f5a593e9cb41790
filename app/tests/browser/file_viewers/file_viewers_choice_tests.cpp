// The file viewer's choice of view, the size texts, the gallery's columns and the captions
// of the plot screen and of copied images.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "plot_environment/image_export.h"
#include "screens/browser/file_viewers/file_visualizer.h"
#include "screens/browser/file_viewers/image_gallery.h"
#include "screens/browser/file_viewers/image_viewer.h"
#include "test_support.h"

using namespace vardelo;

// Runs chooseViewer over a table of type and name pairs, many of which satisfy more than one rule,
// so the expected view records which rule is tried first. Reordering the rules shows up here even
// when each rule alone is still right.
TEST(FileViewerChoice, TheFirstMatchingRuleOfTypeAndFileName) {
    using T = FileDBType;
    using V = ViewerKind;
    struct Case {
        T type;
        const char* name;
        V expected;
    };
    // The rows follow the precedence: stored plot types, JSON, Markdown and code names, the TEXT
    // type, text-like names, then the kinds open to UNKNOWN alone. So a TEXT file called plot.png
    // is text, an UNKNOWN one would be an image, and an NDARRAY one is unsupported. A name without
    // a dot counts as its own extension, which is why "png" gives an image and "README" matches
    // nothing.
    const Case cases[] = {
        // Stored plot kinds win over any name.
        {T::HDF5_NETCDF, "run.nc", V::dataExplorer},
        {T::HDF5_CACHE, "notes.md", V::dataExplorer},
        {T::HDF5, "data.h5", V::hdf5Check},
        {T::HDF5, "picture.png", V::hdf5Check},
        // JSON by type or by name, in any letter case.
        {T::JSON, "settings.txt", V::json},
        {T::UNKNOWN, "Results.JSON", V::json},
        {T::NDARRAY, "values.json", V::json},
        // Markdown and code come before the TEXT type.
        {T::TEXT, "notes.md", V::markdown},
        {T::UNKNOWN, "README.Markdown", V::markdown},
        {T::TEXT, "script.PY", V::code},
        {T::NDARRAY, "config.yaml", V::code},
        {T::TEXT, "README", V::text},
        {T::TEXT, "plot.png", V::text},
        {T::UNKNOWN, "table.CSV", V::text},
        {T::NDARRAY, "run.log", V::text},
        // Kinds told by the name alone: only for UNKNOWN.
        {T::UNKNOWN, "photo.JPG", V::image},
        {T::UNKNOWN, "scan.tif", V::image},
        {T::UNKNOWN, "quick_look.ipynb", V::notebook},
        {T::UNKNOWN, "report.html", V::html},
        {T::UNKNOWN, "drawing.SVG", V::html},
        {T::UNKNOWN, "protocol.pdf", V::pdf},
        {T::UNKNOWN, "run.nc", V::hdf5Check},
        {T::UNKNOWN, "data.HDF5", V::hdf5Check},
        {T::NDARRAY, "plot.png", V::unsupported},
        {T::NDARRAY, "run.nc", V::unsupported},
        {T::NDARRAY, "report.html", V::unsupported},
        // Names without extension or of unknown kinds.
        {T::UNKNOWN, "README", V::unsupported},
        {T::UNKNOWN, "data.xyz", V::unsupported},
        {T::UNKNOWN, "archive.tar.gz", V::unsupported},
        // The text after the last "." counts.
        {T::UNKNOWN, "image.png.json", V::json},
        {T::UNKNOWN, "notes.json.png", V::image},
        {T::UNKNOWN, "png", V::image},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports each wrong row with its
    // name and type.
    for (const Case& c : cases)
        EXPECT_EQ(chooseViewer(c.type, QString::fromUtf8(c.name)), c.expected)
            << c.name << " of type " << fileDBTypeName(c.type);
}

TEST(FileViewerTexts, ReadoutNotesAndMessages) {
    // The readout divides by 1048576 and keeps two decimals: 5242880 / 1048576 = 5.00.
    EXPECT_EQ(downloadReadout(5242880, 10485760), "5.00 MB / 10.00 MB");
    // A total of one byte rounds down to 0.00 MB; the readout stays in MB and doesn't switch to a
    // smaller unit.
    EXPECT_EQ(downloadReadout(0, 1), "0.00 MB / 0.00 MB");
    EXPECT_EQ(downloadReadout(1572864, 3145728), "1.50 MB / 3.00 MB");
    EXPECT_EQ(unsupportedFileText("data.xyz"),
              "This file type cannot be previewed: data.xyz.\nDouble-click to open it with the default application, "
              "or right-click to save a copy.");
    EXPECT_EQ(hdf5NotPlottableText("raw.h5"),
              "This HDF5 file (raw.h5) cannot be plotted, seems like it is not netCDF4 compliant.");
    // The space before the line feed belongs to the expected text, since the comparison is exact.
    EXPECT_EQ(file_viewer_texts::kFailed,
              "Error downloading the file. \nMake sure your internet connection is stable, your IP address is not "
              "blocked, or try again later.");
}

// The unit is picked from the byte count before rounding. 1048575 is still below 1 MB, so it is
// divided by 1024 and its 1023.999 prints as "1024.00 KB"; one byte more gives "1.00 MB". Plain
// bytes carry no decimals, and GB is the largest unit, so 5 * 1024^4 bytes read as 5120.00 GB. The
// LL suffix keeps that product from overflowing int.
TEST(FormatBytes, EachUnitBoundary) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {2621440, "2.50 MB"},
        {1073741823, "1024.00 MB"},
        {1073741824, "1.00 GB"},
        {5LL * 1024 * 1024 * 1024 * 1024, "5120.00 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(formatBytes(bytes), QString::fromUtf8(text)) << bytes;
    EXPECT_EQ(renderingNoticeText(1536), "Rendering large image... \n size: 1.50 KB");
}

// The quotient is rounded down, then raised to at least 1: 1920 / 150 = 12.8 gives 12, 799 / 400
// gives 1 and exactly 800 / 400 gives 2. A tile wider than the window, or a window of width 0,
// still yields one column.
TEST(GalleryColumns, WindowWidthOverTileWidthAtLeastOne) {
    struct Case {
        double window, tile;
        int columns;
    };
    const Case cases[] = {{1000, 400, 2}, {500, 600, 1}, {1920, 150, 12}, {799, 400, 1}, {800, 400, 2},
                          {0, 400, 1},    {1200, 400, 3}};
    for (const Case& c : cases) EXPECT_EQ(galleryColumnCount(c.window, c.tile), c.columns) << c.window << "/" << c.tile;
}

TEST(GalleryDay, LocalTimeOfTheCollection) {
    // TZ belongs to the whole process, so its value is kept here and put back at the end for the
    // tests that run afterwards.
    const QByteArray before = qgetenv("TZ");
    // Two hours ahead of UTC: 23:30 UTC on Sunday 2024-03-03 is Monday there.
    qputenv("TZ", "XYZ-2");
    // tzset makes the C library take up the changed TZ; without it local time could still follow
    // the previous zone.
    tzset();
    const auto collected = fenlow::DateTime(std::chrono::seconds(1709508600));  // 2024-03-03T23:30:00Z
    // POSIX zone strings count westward, so "XYZ-2" lies two hours east of UTC and 23:30 becomes
    // 01:30 on the next day.
    EXPECT_EQ(galleryDayText(collected), "2024-03-04");
    qputenv("TZ", "UTC");
    tzset();
    // The same instant falls on the earlier day once the zone is UTC, so the day must follow the
    // zone in force at the call.
    EXPECT_EQ(galleryDayText(collected), "2024-03-03");
    // An unset TZ reads back as empty. It is removed again because an empty TZ is not the same as
    // none, which selects the system's own zone.
    if (before.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    tzset();
}

// The caption appends the UUID without its dashes to the base address and repeats it in the text.
// Escaping has to come before line feeds turn into breaks, or the inserted br tags would be
// escaped too.
TEST(PlotCaption, LinkUuidAndDescription) {
    const QString base = "https://kaplet.example/dataset/";
    const std::string uuid = "5e7c1a00-0000-4000-8000-000000000101";
    EXPECT_EQ(dataExplorerCaption(base, uuid, "Sweep", std::nullopt),
              "<a href=\"https://kaplet.example/dataset/5e7c1a00000040008000000000000101\"> Sweep</a> "
              "(UUID: 5e7c1a00000040008000000000000101)");
    // An empty description counts as none, so no separator is left dangling at the end.
    EXPECT_EQ(dataExplorerCaption(base, uuid, "Sweep", std::string()),
              dataExplorerCaption(base, uuid, "Sweep", std::nullopt));
    EXPECT_EQ(dataExplorerCaption(base, uuid, "Line one\nline two", std::string("First\nsecond")),
              "<a href=\"https://kaplet.example/dataset/5e7c1a00000040008000000000000101\"> Line one<br/>line two</a> "
              "(UUID: 5e7c1a00000040008000000000000101) <br/> First<br/>second");
    // A name holding HTML stays text; the line feeds still become breaks.
    EXPECT_EQ(dataExplorerCaption(base, uuid, "<b>A&B</b>\n\"x\"", std::string("<script>")),
              "<a href=\"https://kaplet.example/dataset/5e7c1a00000040008000000000000101\"> "
              "&lt;b&gt;A&amp;B&lt;/b&gt;<br/>&quot;x&quot;</a> (UUID: 5e7c1a00000040008000000000000101) <br/> "
              "&lt;script&gt;");
    // A UUID that is not hexadecimal text never reaches the link.
    EXPECT_EQ(dataExplorerCaption(base, "\"><script>", "n", std::nullopt),
              "<a href=\"https://kaplet.example/dataset/\"> n</a> (UUID: )");
}

// Here the link arrives complete and is used as given. File name, description and attributes
// follow, with a break between these parts and "  ||  " between the attributes.
TEST(ImageCaption, AnchorFileDescriptionAndAttributes) {
    const QString link = "https://kaplet.example/dataset/abc123";
    EXPECT_EQ(imageClipboardCaption(link, "abc123", "shot.png", std::nullopt, {}),
              "<a href=\"https://kaplet.example/dataset/abc123\">abc123</a>  ||  shot.png");
    EXPECT_EQ(imageClipboardCaption(link, "abc123", "shot.png", std::string(), {}),
              "<a href=\"https://kaplet.example/dataset/abc123\">abc123</a>  ||  shot.png");
    EXPECT_EQ(imageClipboardCaption(link, "abc123", "shot.png", std::string("Two grains"), {{"a", "1"}, {"b", "2"}}),
              "<a href=\"https://kaplet.example/dataset/abc123\">abc123</a>  ||  shot.png<br/>Two grains<br/>a: 1  ||  b: 2");
    // File name, description, attribute name and attribute value are each escaped, so markup in
    // any of them shows as text.
    EXPECT_EQ(imageClipboardCaption(link, "abc123", "<i>.png", std::string("a<b"), {{"k&", "\"v\""}}),
              "<a href=\"https://kaplet.example/dataset/abc123\">abc123</a>  ||  &lt;i&gt;.png<br/>a&lt;b<br/>"
              "k&amp;: &quot;v&quot;");
    // Only the dashes go; the letter case is kept.
    EXPECT_EQ(shortDatasetUuid("5E7C1A00-0000-4000-8000-000000000101"), "5E7C1A00000040008000000000000101");
    EXPECT_EQ(shortDatasetUuid("not-a-uuid"), "");
}

TEST(ImageClipboardHtml, FiveLinesWithInfoThreeForTheImageOnly) {
    // The bytes need not form a real picture, as they are only encoded to base64 and embedded in
    // the data URI.
    const QByteArray png("\x89PNG-bytes");
    const QString b64 = QString::fromLatin1(png.toBase64());
    const QString link = "https://kaplet.example/dataset/abc";
    // With false, the caption gets its own paragraph above the linked image, whose height is fixed
    // at 360. The spaces before the line feeds are part of the expected text.
    EXPECT_EQ(imageClipboardHtml("CAP", link, png, false),
              "<p> CAP <br/></p>\n<p>\n<a href=\"https://kaplet.example/dataset/abc\"> \n<img src=\"data:image/png;base64," +
                  b64 + "\" \nheight=360></a></p>\n");
    // With true, the caption is left out and the image scales to the available width instead.
    EXPECT_EQ(imageClipboardHtml("CAP", link, png, true),
              "<a href=\"https://kaplet.example/dataset/abc\">\n  <img src=\"data:image/png;base64," + b64 +
                  "\" style=\"max-width:100%;height:auto;\">\n</a>\n");
}
