#pragma once

// The picker of the dataset editor's "Copy from dataset…": the dataset list of the current
// search in picker mode, with a list model of its own that lives as long as the dialog.

#include <QDialog>
#include <memory>

#include "models/dataset_db.h"
#include "rest/future.h"

namespace vardelo {

class DsListNotifier;
class DatasetRefresh;
class MeasurementList;
class QuerySelectionNotifier;
struct MeasurementListSources;
struct PageServices;

class CopyFromDatasetDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kListSize = 500;

    explicit CopyFromDatasetDialog(const PageServices& services, QWidget* parent = nullptr);
    // With sources of its own (tests).
    CopyFromDatasetDialog(const DatasetRefresh& datasets, QuerySelectionNotifier& selection,
                          const MeasurementListSources& sources, QWidget* parent = nullptr);
    ~CopyFromDatasetDialog() override;

    // The tile's dataset, or none while nothing was picked.
    const DatasetDBPtr& picked() const { return picked_; }
    MeasurementList* list() const { return list_; }
    DsListNotifier& listModel() const { return *model_; }
    // What a tap on a tile does: hands the dataset back and closes.
    void pick(const DatasetDBPtr& dataset);

  private:
    // The dialog around the list.
    void build();

    std::unique_ptr<DsListNotifier> model_;
    MeasurementList* list_ = nullptr;
    DatasetDBPtr picked_;
};

// Shows the picker; completes with the picked dataset, or none when it was closed without.
rest::Future<DatasetDBPtr> showCopyFromDatasetDialog(const PageServices& services,
                                                     QWidget* context);

}  // namespace vardelo
