#pragma once

// The file strip of an opened dataset: one entry per file, wrapping, at most 150 px high.
// The rules live in FileStripModel / FileEntryModel; these widgets only draw and route
// pointer input.

#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <memory>

#include "screens/browser/file_actions.h"
#include "screens/browser/file_strip_model.h"
#include "services/page_services.h"

class QLabel;

class QToolButton;

namespace vardelo {

class OpenedDatasetsPanel;

// What an entry's open, save and thumbnail items do. The entry hands in its shown
// version, itself (for notices) and its model.
struct FileEntryActions {
    std::function<void(const FileDBPtr&, QWidget* entry)> openExternally;
    std::function<void(const FileDBPtr&, QWidget* entry, const QString& datasetName,
                       const QString& datasetUuid)>
        saveToDownloads;
    std::function<void(const FileDBPtr&, QWidget* entry)> useAsThumbnail;
};

class FileWithVersionsWidget : public QWidget {
    Q_OBJECT
  public:
    struct Inputs {
        file_strip::FileEntryModel::Inputs model;
        QString datasetName;
        QString datasetUuid;
        FileEntryActions actions;
    };
    // The widest a file name is shown, in pixels.
    static constexpr int kMaxNameWidth = 320;

    FileWithVersionsWidget(Inputs inputs, QWidget* parent = nullptr);
    ~FileWithVersionsWidget() override;

    file_strip::FileEntryModel& model() { return model_; }
    void setVersions(file_strip::FileList versions, bool showHidden);
    bool isHovered() const { return hovered_; }
    QColor entryColor() const;
    // The menu's items as shown; the menu itself opens from a right click.
    std::vector<file_strip::MenuItem> menuItems() const { return model_.menuItems(); }
    // Acts on a menu value as the menu does.
    void runMenuValue(const QString& value);
    // The tap of the left button at the given time (tests hand in their own clock).
    void tapAt(file_strip::Clock::time_point now);
    QLabel* label() const { return label_; }
    QToolButton* versionButton() const { return versionButton_; }
    QMenu* contextMenu() const { return contextMenu_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void refreshView();
    void _showContextMenu(const QPoint& globalPos);

    QString datasetName_;
    QString datasetUuid_;
    FileEntryActions actions_;
    file_strip::FileEntryModel model_;
    ValueNotifier<FileDBPtr>* selected_;
    int listener_ = 0;
    bool hovered_ = false;
    QLabel* star_ = nullptr;
    QLabel* hiddenMark_ = nullptr;
    QLabel* keptMark_ = nullptr;
    QLabel* label_ = nullptr;
    QToolButton* versionButton_ = nullptr;
    QPointer<QMenu> contextMenu_;
};

class FileSelectionWidget : public QScrollArea {
    Q_OBJECT
  public:
    static constexpr int kMaxHeight = 150;

    struct Inputs {
        file_strip::FileList files;
        ValueNotifier<FileDBPtr>* selectedFile = nullptr;
        std::function<void()> onFilesChanged;
        bool showHidden = false;
        QString datasetName;
        QString datasetUuid;
        FileEntryActions actions;
        file_strip::RankingWriter writeRanking;  // default: FileUpdater
    };
    explicit FileSelectionWidget(Inputs inputs, QWidget* parent = nullptr);
    ~FileSelectionWidget() override;

    const file_strip::FileStripModel& model() const { return model_; }
    void setFiles(file_strip::FileList files, bool showHidden);
    const std::vector<FileWithVersionsWidget*>& entries() const { return entries_; }
    int repaints() const { return repaints_; }

    // The strip of the opened-dataset panel, following the panel's dataset; actions left
    // empty are the default ones over the services.
    static FileSelectionWidget* forPanel(OpenedDatasetsPanel& panel, const PageServices& services,
                                         QWidget* parent, FileEntryActions actions = {});

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rebuildEntries();
    void fitHeight();
    FileWithVersionsWidget::Inputs entryInputs(const file_strip::FileList& versions);

    Inputs in_;
    file_strip::FileStripModel model_;
    QWidget* content_ = nullptr;
    std::vector<FileWithVersionsWidget*> entries_;
    int listener_ = 0;
    int repaints_ = 0;
};

// A notice at the bottom of view's window, shown only while view is still on screen.
file_actions::Notice noticeWhileShown(QWidget* view);
// Open, save and thumbnail through the file actions (the thumbnail added through datasets),
// their failures logged as uncaught.
FileEntryActions defaultFileEntryActions(DatasetRefresh datasets);

}  // namespace vardelo
