#pragma once

// The settings dialog's body: the nine controls over the user's display preferences, the
// reset of all of them and the clearing of the last viewed files.

#include <QWidget>

#include "screens/periphery/settings_dialog_model.h"

class QDialog;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vardelo {

class InfoButtonWithOverlay;
class ThumbnailTileSettings;
class ToggleSwitch;

class SettingsDialogWidget : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kSwitchScale = 0.75;
    static inline const QString kGlobHint = QStringLiteral("Glob pattern, for example:  *.hdf5");
    static inline const QString kWidthHint =
        QStringLiteral("Max tab width in pixels, default is 300");
    static inline const QString kPriorityHint =
        QStringLiteral("e.g. UserName, Sample, Temperature");

    explicit SettingsDialogWidget(SettingsDialogDeps deps = {}, QWidget* parent = nullptr);

    SettingsDialogModel& model() { return model_; }
    QLineEdit* globField() const { return glob_; }
    QLineEdit* maxTabWidthField() const { return width_; }
    QLineEdit* priorityField() const { return priority_; }
    QLabel* globError() const { return globError_; }
    QLabel* widthError() const { return widthError_; }
    ToggleSwitch* attributesSwitch() const { return attributes_; }
    ToggleSwitch* descriptionSwitch() const { return description_; }
    ToggleSwitch* thumbnailsSwitch() const { return thumbnails_; }
    ThumbnailTileSettings* thumbnailPanel() const { return thumbnailPanel_; }
    ToggleSwitch* trackSwitch() const { return track_; }
    QPushButton* clearButton() const { return clear_; }
    ToggleSwitch* gallerySwitch() const { return gallery_; }
    QPushButton* resetButton() const { return reset_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    // The four info buttons, in row order.
    QList<InfoButtonWithOverlay*> infoButtons() const { return infos_; }
    // The confirmation open now, if any.
    QDialog* confirmation() const { return confirmation_; }

    // "Save": stores the fields and asks to close when both checks pass.
    void onSavePressed();
    QDialog* _showResetConfirmationDialog();
    QDialog* _showClearConfirmationDialog();

  signals:
    // "Cancel", or "Save" with valid fields.
    void closeRequested();

  private:
    void refresh();
    void refillFields();
    QDialog* confirmationDialog(const QString& title, const QString& text, const QString& action,
                                std::function<void(QDialog*)> onAction);

    SettingsDialogModel model_;
    QLineEdit* glob_;
    QLineEdit* width_;
    QLineEdit* priority_;
    QLabel* globError_;
    QLabel* widthError_;
    ToggleSwitch* attributes_;
    ToggleSwitch* description_;
    ToggleSwitch* thumbnails_;
    ThumbnailTileSettings* thumbnailPanel_;
    ToggleSwitch* track_;
    QPushButton* clear_;
    ToggleSwitch* gallery_;
    QPushButton* reset_;
    QPushButton* cancel_;
    QPushButton* save_;
    QList<InfoButtonWithOverlay*> infos_;
    QDialog* confirmation_ = nullptr;
};

// A dialog holding SettingsDialogWidget, shown without blocking; answers it.
QDialog* showSettingsDialog(QWidget* from, SettingsDialogDeps deps = {});

}  // namespace vardelo
