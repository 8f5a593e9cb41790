#pragma once

// The JSON viewer: one decoded JSON value as a searchable, collapsible tree whose nodes'
// paths and values can be copied for Python code working on json_data.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace vardelo::json_explorer {

class JsonDataExplorer;
class JsonExplorerModel;
class NodeViewModelState;

class JsonExplorerWidget : public QWidget {
    Q_OBJECT
public:
    // Takes the value over; pass a copy (or move) as needed.
    explicit JsonExplorerWidget(nlohmann::ordered_json jsonData, QWidget* parent = nullptr);
    // Shows a model built elsewhere (on a worker, then moved to this thread); takes it over.
    explicit JsonExplorerWidget(std::unique_ptr<JsonExplorerModel> prepared, QWidget* parent = nullptr);
    ~JsonExplorerWidget() override;

    // A JSON file's text, prepared and decoded; null with the reader's message when it is
    // not JSON.
    static std::unique_ptr<JsonExplorerWidget> fromFileText(const QString& text,
                                                            QString* errorMessage = nullptr,
                                                            QWidget* parent = nullptr);
    // The same from the file's UTF-8 bytes.
    static std::unique_ptr<JsonExplorerWidget> fromFileBytes(const QByteArray& utf8,
                                                             QString* errorMessage = nullptr,
                                                             QWidget* parent = nullptr);

    JsonExplorerModel* model() const { return model_; }
    JsonDataExplorer* explorer() const { return explorer_; }
    QLineEdit* searchField() const { return searchField_; }
    QLabel* searchCounter() const { return counter_; }
    QToolButton* previousHitButton() const { return upButton_; }
    QToolButton* nextHitButton() const { return downButton_; }
    QPushButton* expandAllButton() const { return expandAllButton_; }
    QPushButton* collapseAllButton() const { return collapseAllButton_; }
    // The open context menu, if any.
    QMenu* contextMenu() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    void refresh();
    void showContextMenu(const QPoint& globalPos);

    JsonExplorerModel* model_;
    JsonDataExplorer* explorer_ = nullptr;
    QWidget* bar_ = nullptr;
    QLabel* searchIcon_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QLabel* counter_ = nullptr;
    QToolButton* upButton_ = nullptr;
    QToolButton* downButton_ = nullptr;
    QPushButton* expandAllButton_ = nullptr;
    QWidget* expandAllGap_ = nullptr;
    QPushButton* collapseAllButton_ = nullptr;
    QPointer<QMenu> menu_;
    bool firstFrameSeen_ = false;
};

}  // namespace vardelo::json_explorer
