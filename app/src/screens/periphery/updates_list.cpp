/*
 * Turns the fetched version document into what the user reads, in two stages. Plain functions
 * first choose, sort and word the entries, comparing each listed version with the running one; the
 * widget builders then lay that content out. The updates list goes through the sorting stage and
 * shows each newer stable or beta version, with download buttons for the newest of each group. The
 * latest-version panel skips the sorting and looks up the single version that the document names
 * as latest. Both share the feature lines and the download control.
 */
#include "screens/periphery/updates_list.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "logging/app_logger.h"
#include "screens/periphery/version_precedence.h"
#include "ui_common/flow_layout.h"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "ui_common/url_launcher.h"
#include "widgets/bold_label.h"
#include "ui_common/outside_text.h"

namespace vardelo {

// Decided when the program is compiled, not while it runs. Any system other than Windows and macOS
// counts as other, which downloadLinks answers with the Linux packages.
DownloadPlatform currentDownloadPlatform() {
#if defined(Q_OS_WIN)
    return DownloadPlatform::windows;
#elif defined(Q_OS_MACOS)
    return DownloadPlatform::macos;
#else
    return DownloadPlatform::other;
#endif
}

std::vector<DownloadLink> downloadLinks(const QString& version, const VardeloVersion& record,
                                        DownloadPlatform platform) {
    const VardeloVersionDownloads& d = record.downloads;
    std::vector<DownloadLink> links;
    // An address that is absent adds no link, so the result holds just what the record offers. On
    // other, version 1.4.0 with only a DEB address gives the single link "Download DEB 1.4.0".
    auto add = [&](const std::optional<QString>& url, const QString& text) {
        if (url) links.push_back({text + version, *url});
    };
    switch (platform) {
        case DownloadPlatform::windows:
            add(d.windowsUrl, QStringLiteral("Download version "));
            break;
        case DownloadPlatform::macos:
            add(d.macosUrl, QStringLiteral("Download version "));
            break;
        case DownloadPlatform::other:
            add(d.linuxAppImageUrl, QStringLiteral("Download AppImage "));
            add(d.linuxDebUrl, QStringLiteral("Download DEB "));
            add(d.linuxRpmUrl, QStringLiteral("Download RPM "));
            break;
    }
    return links;
}

VersionEntryText versionEntryText(const QString& version, const VardeloVersion& record) {
    VersionEntryText text;
    text.heading = QStringLiteral("Version ") + version + QStringLiteral(" (") +
                   record.releaseDate + QLatin1Char(')');
    text.changelog = record.changelog;
    for (const QString& feature : record.features)
        text.featureLines << QStringLiteral("• ") + feature;
    return text;
}

// With 1.4.0 running and 1.5.0, 1.4.0 and 1.5.0-beta.1 listed, stable receives 1.5.0, beta
// receives 1.5.0-beta.1, and the running version itself is left out.
UpdatesListContent updatesListContent(const VardeloVersionInfo& info, const QString& running) {
    const SemanticVersion current = SemanticVersion::parse(running);
    // Each parsed version is paired with a pointer to its entry in info, so sorting moves no
    // records; they are copied only when chosen below. All entries are parsed before any is
    // filtered, so one unreadable version text fails the whole list, even if that version is old.
    std::vector<std::pair<SemanticVersion, const std::pair<QString, VardeloVersion>*>> sorted;
    for (const auto& entry : info.versions)
        sorted.emplace_back(SemanticVersion::parse(entry.first), &entry);
    // Ascending order is what lets buildUpdatesList take the last entry of a group as its newest.
    // Versions that compare equal keep their order from the document.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return compareVersions(a.first, b.first) < 0;
    });
    UpdatesListContent content;
    bool anyNewer = false;
    for (const auto& [version, entry] : sorted) {
        if (compareVersions(version, current) <= 0) continue;
        anyNewer = true;
        // A version without pre-release identifiers is stable. A newer pre-release that is not a
        // beta, such as 1.6.0-alpha.1, goes into neither list.
        if (!version.isPreRelease())
            content.stable.push_back(*entry);
        else if (version.preRelease.contains(QStringLiteral("beta")))
            content.beta.push_back(*entry);
    }
    // The leading line break leaves an empty line above the message.
    if (!anyNewer) content.introLines << QStringLiteral("\n") + kUpToDate;
    // buildUpdatesList recognises this line by its opening words, so the two texts have to be
    // changed together.
    content.introLines << QStringLiteral("Your current Vardelo version is: ") + running +
                              QLatin1Char('.');
    if (anyNewer) content.introLines << kUpdateToLatest;
    return content;
}

namespace {

// A plain caption followed by a bold value, on one line.
QWidget* captionAndBold(const QString& caption, const QString& value, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* first = ui::plainLabel(caption, row);
    first->setWordWrap(false);
    layout->addWidget(first);
    auto* second = boldLabel(value, row);
    // The stretch gives the spare width to the value, which keeps it right next to the caption.
    layout->addWidget(second, 1);
    return row;
}

void openDownload(const QString& url) {
    if (!ui::launchWebUrl(QUrl(url))) logger().e(QStringLiteral("Could not launch ") + ui::addressForLog(url));
}

void addFeatures(QVBoxLayout* layout, const QStringList& lines, QWidget* parent) {
    // Without features the heading is left out as well.
    if (lines.isEmpty()) return;
    layout->addWidget(boldLabel(QStringLiteral("New features:"), parent));
    for (const QString& line : lines) layout->addWidget(ui::plainLabel(line, parent));
}

QWidget* updatesHeading(const QString& text, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 12, 0, 0);
    layout->setSpacing(4);
    QLabel* label = ui::plainLabel(text, box);
    label->setObjectName(QStringLiteral("groupHeading"));
    QFont f = label->font();
    f.setPixelSize(24);
    label->setFont(f);
    layout->addWidget(label);
    auto* divider = new QFrame(box);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    return box;
}

}  // namespace

// Returns a widget in every case, so callers can add it to a layout unchecked. With links it holds
// one button for each; without links it holds an italic note if showUnavailable is set, and is
// otherwise hidden.
QWidget* buildDownloadButton(const QString& version, const VardeloVersion& record,
                             DownloadPlatform platform, bool showUnavailable, QWidget* parent) {
    const auto links = downloadLinks(version, record, platform);
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("downloadControl"));
    if (links.empty()) {
        auto* layout = new QHBoxLayout(box);
        layout->setContentsMargins(0, 4, 0, 4);
        if (showUnavailable) {
            QLabel* label = ui::plainLabel(kDownloadNotAvailable, box);
            QFont f = label->font();
            f.setItalic(true);
            label->setFont(f);
            layout->addWidget(label);
        } else {
            box->hide();
        }
        return box;
    }
    auto* layout = new ui::FlowLayout(box, QMargins(0, 4, 0, 4), 8, 8);
    for (const DownloadLink& link : links) {
        auto* button =
            new QPushButton(ui::materialIcon(QStringLiteral("download"), {}, 18), link.text, box);
        button->setAutoDefault(false);
        // The click handler needs its own copy of the address, because links is gone once this
        // function returns while the button lives on.
        const QString url = link.url;
        QObject::connect(button, &QPushButton::clicked, button, [url] { openDownload(url); });
        layout->addWidget(button);
    }
    return box;
}

QWidget* buildVersionText(const QString& version, const VardeloVersion& record, QWidget* parent) {
    const VersionEntryText text = versionEntryText(version, record);
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("versionEntry"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(boldLabel(text.heading, box));
    layout->addWidget(ui::plainLabel(text.changelog, box));
    addFeatures(layout, text.featureLines, box);
    return box;
}

QWidget* buildUpdatesList(const VardeloVersionInfo& info, const QString& running,
                          DownloadPlatform platform, QWidget* parent) {
    // The content is worked out before any widget is made, so if a version text throws, this
    // function has not created anything yet.
    const UpdatesListContent content = updatesListContent(info, running);
    auto* list = new QWidget(parent);
    list->setObjectName(QStringLiteral("updatesList"));
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (int i = 0; i < content.introLines.size(); ++i) {
        const QString& line = content.introLines[i];
        const bool isVersionLine =
            line.startsWith(QStringLiteral("Your current Vardelo version is: "));
        QLabel* label = ui::plainLabel(line, list);
        // Lets the user select the version line with the mouse and copy it.
        if (isVersionLine) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(label);
    }
    if (!content.stable.empty()) {
        layout->addWidget(updatesHeading(QStringLiteral("Stable"), list));
        for (const auto& [version, record] : content.stable)
            layout->addWidget(buildVersionText(version, record, list));
        // Every entry of the group is shown, but only the last one, the newest, gets a download
        // control. With 1.5.0 and 1.6.0 listed, both texts appear and the buttons fetch 1.6.0.
        // Calling back() relies on the check for an empty group above.
        const auto& newest = content.stable.back();
        layout->addWidget(buildDownloadButton(newest.first, newest.second, platform, true, list));
    }
    // The beta group is filled and shown independently of the stable one, so either can appear
    // alone.
    if (!content.beta.empty()) {
        layout->addWidget(updatesHeading(QStringLiteral("Beta"), list));
        layout->addWidget(ui::plainLabel(kBetaInvitation, list));
        for (const auto& [version, record] : content.beta)
            layout->addWidget(buildVersionText(version, record, list));
        const auto& newest = content.beta.back();
        layout->addWidget(buildDownloadButton(newest.first, newest.second, platform, true, list));
    }
    return list;
}

QWidget* buildLatestVersionPanel(const VardeloVersionInfo& info, const QString& running,
                                 DownloadPlatform platform, QWidget* parent) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("latestVersionPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // The document's own latestVersion decides here, with no comparison against the running
    // version. If it names a version that is not listed, the panel holds only the message and
    // leaves out the running version too.
    const VardeloVersion* latest = info.find(info.latestVersion);
    if (!latest) {
        layout->addWidget(ui::plainLabel(kNoLatestVersion, panel));
        return panel;
    }
    layout->addWidget(captionAndBold(QStringLiteral("Current version: "), running, panel));
    layout->addWidget(
        captionAndBold(QStringLiteral("Latest version: "), info.latestVersion, panel));
    layout->addWidget(
        ui::plainLabel(QStringLiteral("Release date: ") + latest->releaseDate, panel));
    layout->addWidget(ui::plainLabel(QStringLiteral("Status: ") + latest->status, panel));
    layout->addWidget(boldLabel(QStringLiteral("Changelog:"), panel));
    layout->addWidget(ui::plainLabel(latest->changelog, panel));
    // Only the bulleted feature lines are taken from the entry text; the panel words its own
    // heading lines above.
    addFeatures(layout, versionEntryText(info.latestVersion, *latest).featureLines, panel);
    // Passing false hides the control when the platform has no download, instead of showing the
    // italic note that the updates list uses.
    layout->addWidget(buildDownloadButton(info.latestVersion, *latest, platform, false, panel));
    return panel;
}

}  // namespace vardelo
