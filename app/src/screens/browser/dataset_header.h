#pragma once

// The top of an opened dataset's panel: the name (renamed in place), the collection date,
// the schema warning, favourite, edit, save and copy buttons, the live-plot switch on the
// live panel, and the attribute line that expands into the details.

#include <QPointer>
#include <QTimer>
#include <QTextBrowser>
#include <QWidget>
#include <functional>

#include "screens/browser/dataset_header_model.h"
#include "services/page_services.h"

class QLabel;
class QScrollArea;
class QToolButton;
class QGridLayout;

namespace vardelo {

class EditableTextWidget;
class OpenedDatasetsPanel;
class WarningIconWithOverlay;

// Plain text whose web and e-mail addresses are links; a click goes to the URL launcher.
class LinkedTextView : public QTextBrowser {
    Q_OBJECT
  public:
    explicit LinkedTextView(const QString& text, QWidget* parent = nullptr);
    void setPlainTextWithLinks(const QString& text);
    // The addresses shown as links, in order.
    const QStringList& links() const { return links_; }
    // Opens one; a failure is logged as "Could not launch <link>".
    static void openLink(const QUrl& url);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fitHeight();
    QStringList links_;
};

class DatasetHeader : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTitleSize = 26;
    static constexpr int kLabelWidth = 120;

    // Makes the live panel's switch; none: the live panel has no switch.
    using LiveSwitchFactory = std::function<QWidget*(QWidget* parent)>;

    DatasetHeader(OpenedDatasetsPanel& panel, const PageServices& services,
                  QWidget* parent = nullptr, LiveSwitchFactory liveSwitch = {});
    ~DatasetHeader() override;

    // Build anew from the panel's record (its every rebuild).
    void rebuild();
    bool showDetails() const { return showDetails_; }
    void toggleDetails();

    void _onDatasetNameChanged(const QString& name);
    void onLikeClicked();
    void onEditClicked();

    EditableTextWidget* title() const { return title_; }
    QLabel* dateLabel() const { return date_; }
    QToolButton* likeButton() const { return like_; }
    QToolButton* editButton() const { return edit_; }
    QToolButton* downloadOptions() const { return save_; }
    QToolButton* copyDatasetInfoDropdown() const { return copy_; }
    QWidget* liveSwitch() const { return live_; }
    WarningIconWithOverlay* schemaWarning() const { return warning_; }
    QLabel* collapsedLine() const { return collapsed_; }
    QScrollArea* details() const { return details_; }
    // The details rows shown now (label, value widget).
    std::vector<std::pair<QString, QWidget*>> detailsWidgets() const;
    dataset_header::PanelHooks hooks();
    // The writes and re-reads of the record, over the handed-in gateway and local database.
    DatasetRefresh datasets() const { return {services_.gateway, services_.localDb}; }

  signals:
    // After each rename, favourite toggle or save of the editor has finished.
    void operationFinished();

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* _buildInfoRow(const QString& label, QWidget* value);
    QWidget* _buildInfoRow(const QString& label, const QString& value);
    void rebuildDetails();
    void newDetailsBody();
    void updateCollapsedText();
    void openSaveMenu();
    void openCopyMenu();
    void finish(rest::Future<rest::Unit> work);

    OpenedDatasetsPanel& panel_;
    PageServices services_;
    LiveSwitchFactory liveSwitch_;
    bool showDetails_ = false;
    int orderListener_ = 0;
    EditableTextWidget* title_ = nullptr;
    QLabel* date_ = nullptr;
    QWidget* warningSlot_ = nullptr;
    WarningIconWithOverlay* warning_ = nullptr;
    QToolButton* like_ = nullptr;
    QToolButton* edit_ = nullptr;
    QToolButton* save_ = nullptr;
    QToolButton* copy_ = nullptr;
    QWidget* live_ = nullptr;
    QToolButton* expand_ = nullptr;
    QLabel* collapsed_ = nullptr;
    QString collapsedText_;
    QScrollArea* details_ = nullptr;
    QWidget* detailsBody_ = nullptr;
    QGridLayout* detailsGrid_ = nullptr;
    std::vector<std::pair<QString, QWidget*>> rows_;
    QTimer scopeReread_;
};

}  // namespace vardelo
