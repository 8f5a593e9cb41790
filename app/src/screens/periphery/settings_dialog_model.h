#pragma once

// The settings dialog's state and rules: three text fields stored on "Save", switches and
// the thumbnail block stored at once, the reset of all preferences and the clearing of the
// last viewed files.

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

#include "rest/future.h"

namespace vardelo {

class QuerySelectionNotifier;

namespace prefs {
class StorageService;
}

struct SettingsDialogDeps {
    // The user's preference store; the two below default to it.
    prefs::StorageService* storage = nullptr;
    // Empty: the preference store's reset of the record and of this search selection (none:
    // the reset fails).
    std::function<rest::Future<rest::Unit>()> resetPreferences;
    QuerySelectionNotifier* selection = nullptr;
    // Empty: every last viewed file of the current user is forgotten.
    std::function<void()> clearLastViewed;
};

class SettingsDialogModel : public QObject {
    Q_OBJECT
  public:
    static constexpr std::int64_t kMinTabWidth = 100;
    static constexpr std::int64_t kMaxTabWidth = 1000;
    static inline const QString kInvalidGlob = QStringLiteral("Invalid glob pattern");
    static inline const QString kWidthRange = QStringLiteral("Width must be between 100 and 1000");

    static const QString& globHelpText();
    static const QString& thumbnailsHelpText();
    static const QString& priorityHelpText();
    static const QString& galleryHelpText();
    static const QString& resetConfirmationText();
    static inline const QString kClearConfirmationText =
        QStringLiteral("Are you sure you want to clear all data about last viewed files?");

    // The fields are filled from the stored preferences.
    explicit SettingsDialogModel(SettingsDialogDeps deps = {}, QObject* parent = nullptr);

    // ---- the text fields, stored on save ----
    const QString& globText() const { return glob_; }
    const QString& maxTabWidthText() const { return width_; }
    const QString& priorityText() const { return priority_; }
    void setGlobText(const QString& text) { glob_ = text; }
    void setMaxTabWidthText(const QString& text) { width_ = text; }
    void setPriorityText(const QString& text) { priority_ = text; }
    // The messages under the fields after the last check.
    const std::optional<QString>& globError() const { return globError_; }
    const std::optional<QString>& widthError() const { return widthError_; }

    static std::optional<QString> validateGlob(const QString& text);
    static std::optional<QString> validateMaxTabWidth(const QString& text);
    // Pieces between commas, trimmed, empty ones dropped, order and repeats kept.
    static QStringList parsePriorityAttributes(const QString& text);
    // The fields from the preferences as they are stored now.
    void loadFields();
    // Whether a text field differs from what was loaded or last saved (the switches store at
    // once, so closing loses only these).
    bool hasChanges() const;

    // Checks both validated fields; when valid stores the three fields (onSave). Answers
    // whether the dialog may close.
    bool save();
    void onSave();

    // ---- stored at once ----
    bool attributesInTiles() const;
    void setAttributesInTiles(bool on);
    bool descriptionInTiles() const;
    void setDescriptionInTiles(bool on);
    bool thumbnailsInTiles() const;
    void setThumbnailsInTiles(bool on);
    double thumbnailHeight() const;
    void setThumbnailHeight(double height);
    bool cropThumbnails() const;
    void setCropThumbnails(bool on);
    bool trackLastFileViewed() const;
    void setTrackLastFileViewed(bool on);
    bool galleryFitContain() const;
    void setGalleryFitContain(bool on);

    // After the confirmation: preferences and selection back to their defaults, the fields
    // refilled, attribute order and tile layout refreshed.
    rest::Future<rest::Unit> resetAll();
    void clearLastViewed();

  signals:
    // Something shown changed (a switch, the thumbnail block, the messages).
    void changed();
    // The text fields were refilled from the preferences.
    void fieldsReloaded();

  private:
    prefs::StorageService& store() const;

    SettingsDialogDeps deps_;
    QString glob_;
    QString width_;
    QString priority_;
    // The three texts as loaded or last saved.
    QString loadedGlob_;
    QString loadedWidth_;
    QString loadedPriority_;
    std::optional<QString> globError_;
    std::optional<QString> widthError_;
};

}  // namespace vardelo
