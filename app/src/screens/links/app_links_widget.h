#pragma once

// The listener for links of the program's own URL scheme around the home page: a link
// whose path is "/dataset/<uuid>" opens that dataset in a tab of the browser page, or
// explains in a dialog why it cannot.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "models/dataset_db.h"
#include "rest/future.h"
#include "services/page_services.h"

namespace vardelo {

class OpenedDatasetsNotifier;

// What happens with a received link, without widgets.
class AppLinksModel {
  public:
    static inline const QString kNotInterpreted = QStringLiteral("Could not interpret the link ");
    static inline const QString kNoDataset =
        QStringLiteral("There is no dataset that you have access to which matches the uuid ");

    struct Deps {
        // The merged record of the local database and the server, or null (the builder
        // hands in DatasetRefresh::getDatasetDBFromUuid; none: no dataset is found).
        std::function<rest::Future<DatasetDBPtr>(std::string uuid)> lookup;
        // Shows the failure dialog with the message.
        std::function<void(const QString& message)> showNoDatasetDialog;
        // A link's dataset is now the browser's current tab (opened or selected), by its name.
        std::function<void(const QString& name)> opened;
    };

    // opened: the home route's tab model, looked up when a link needs it.
    AppLinksModel(std::function<OpenedDatasetsNotifier*()> opened, Deps deps);
    ~AppLinksModel();

    void onUrireceived(const QString& link);
    // The dataset of the UUID text: its open tab selected, else looked up and opened in a
    // new tab. A text that is no UUID (with or without dashes) is never looked up.
    rest::Future<rest::Unit> openDataset(QString uuid);
    // The tabs of a lost session, in their order, the one that was current selected again;
    // a dataset that can no longer be found is left out without a word.
    rest::Future<rest::Unit> reopenTabs(QStringList uuids, QString current);

  private:
    std::function<OpenedDatasetsNotifier*()> opened_;
    Deps deps_;
    // Lookups that finish after the model is gone open nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Shows the home page and listens to the link service while it exists; a link given at
// start is taken once the home page is there. The tabs kept from a lost session come back
// for the services' signed-in user.
class AppLinksWidget : public QWidget {
    Q_OBJECT
  public:
    static inline const QString kDialogTitle = QStringLiteral("No dataset Found");
    // The message's width in the dialog: inside a 1024-pixel window with room to spare.
    static constexpr int kDialogTextWidth = 460;

    // Handed in by the route that builds the widget.
    struct Parts {
        // The home page shown inside (none: nothing is shown).
        std::function<QWidget*(QWidget* parent)> homePage;
        // The route's tab model, looked up when a link needs it (none: links open nothing).
        std::function<OpenedDatasetsNotifier*()> opened;
        // Whether the browser page is the one shown (none: it always is). A link's dataset
        // opens in the browser without switching the page; shown elsewhere, a notice says so.
        std::function<bool()> browserShown;
    };
    // The notice after a link opened its dataset while another page shows.
    static QString openedAsideText(const QString& name);

    explicit AppLinksWidget(const PageServices& services, QWidget* parent = nullptr,
                            AppLinksModel::Deps deps = {}, Parts parts = {});
    ~AppLinksWidget() override;

    AppLinksModel& model() { return *model_; }
    QWidget* homePage() const { return home_; }
    void initUniLinks();
    void onUrireceived(const QString& link) { model_->onUrireceived(link); }
    rest::Future<rest::Unit> openDataset(const QString& uuid) { return model_->openDataset(uuid); }
    // The framed dialog titled "No dataset Found" with the message as plain text (a bounded
    // start of it, wrapped anywhere) and one "Close" button.
    void showNoDatasetDialog(const QString& message);

  private:
    PageServices services_;
    std::unique_ptr<AppLinksModel> model_;
    QWidget* home_ = nullptr;
};

}  // namespace vardelo
