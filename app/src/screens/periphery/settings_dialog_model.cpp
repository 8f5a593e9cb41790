/*
 * Backs the settings dialog with two kinds of preference. The three text fields are edited as raw
 * text and reach the settings through save, which validates first; the switches and the thumbnail
 * values are written by their setters at once. After writing, a setter recalculates the tile
 * layout or updates a notifier where other views depend on the value, then emits changed. A reset
 * runs as a future and ends by reloading the fields from the settings.
 */
#include "screens/periphery/settings_dialog_model.h"

#include <QPointer>
#include <stdexcept>

#include "gateway/session_preferences.h"
#include "models/tile_layout.h"
#include "prefs_store/storage_service.h"
#include "services/glob_matcher.h"
#include "settings/globals.h"
#include "settings/settings_manager.h"

namespace vardelo {

// The text is a function-local static, built on the first call, so the returned reference stays
// valid until the program ends. The other help texts work the same way.
const QString& SettingsDialogModel::globHelpText() {
    static const QString text = QStringLiteral(
        "Here are several examples of glob patterns to match file names:\n"
        "\n"
        "*.hdf5\n"
        "Matches any file ending with `.hdf5`\n"
        "- Examples: `data.hdf5`, `archive.hdf5`, `results.hdf5`\n"
        "\n"
        "{*.hdf5, *.png}\n"
        "Matches any file ending with `.hdf5` or `.png`\n"
        "- Examples: `data.hdf5`, `image.png`, `results.hdf5`\n"
        "\n"
        "data_*.hdf5\n"
        "Matches files starting with `data_` and ending with `.hdf5`\n"
        "- Examples: `data_1.hdf5`, `data_final.hdf5`, `data_2021.hdf5`\n"
        "\n"
        "*_data_*.hdf5\n"
        "Matches files containing `_data_` in the name and ending with `.hdf5`\n"
        "- Examples: `my_data_01.hdf5`, `final_data_2021.hdf5`\n"
        "\n"
        "log_??.txt\n"
        "Matches files where ? represents any single character\n"
        "- Examples: `log_01.txt`, `log_AA.txt`, `log_ab.txt`\n"
        "\n"
        "image_*.png\n"
        "Matches files starting with `image_` and ending with `.png`\n"
        "- Examples: `image_001.png`, `image_final.png`, `image_test.png`\n"
        "\n"
        "report_202[0-2].docx\n"
        "Matches `report_2020.docx`, `report_2021.docx`, `report_2022.docx`\n"
        "- Note: character ranges like [0-2] may need special handling\n"
        "\n"
        "[a-z]*.md\n"
        "Matches any `.md` file starting with a lowercase letter\n"
        "- Examples: `readme.md`, `documentation.md`\n"
        "\n"
        "config.*\n"
        "Matches files starting with `config.` and having any extension\n"
        "- Examples: `config.yml`, `config.json`, `config.xml`\n");
    return text;
}

const QString& SettingsDialogModel::thumbnailsHelpText() {
    static const QString text = QStringLiteral(
        "Thumbnails are the files of a dataset named \"__thumbnail_1\", \"__thumbnail_2\", and so "
        "on. "
        "Right-click any image in an opened dataset and choose \"Use as thumbnail\" to add one.\n");
    return text;
}

const QString& SettingsDialogModel::priorityHelpText() {
    static const QString text = QStringLiteral(
        "Controls the order in which dataset attributes are listed in the dataset list (left "
        "panel) and in the "
        "opened-dataset info panel.\n\n"
        "Enter attribute names separated by commas, in the order you want them shown first. For "
        "example:\n\n"
        "UserName, Sample, Temperature\n\n"
        "Attributes you list here appear first, in this order (only when the dataset actually has "
        "them). Any "
        "remaining attributes follow, sorted alphabetically.\n\n"
        "Leave empty to sort all attributes alphabetically.\n");
    return text;
}

const QString& SettingsDialogModel::galleryHelpText() {
    static const QString text = QStringLiteral(
        "Controls how images are displayed in the gallery view.\n\n"
        "On: the entire image is shown and scaled down to fit its tile, so nothing is cropped. "
        "Non-square images "
        "will have empty space around them.\n\n"
        "Off (default): each image is scaled up to fill its square tile, cropping whatever does "
        "not fit. This "
        "looks tidier but hides the edges of non-square images.\n");
    return text;
}

// Purely a description: what is really reset is decided by resetPreferences or
// PreferencesStore::reset. A preference added to the reset has to be added to this list by hand.
const QString& SettingsDialogModel::resetConfirmationText() {
    static const QString text = QStringLiteral(
        "This will reset the following to their defaults:\n"
        "\n"
        "\u2022 Your selected scope and attribute filters\n"
        "\u2022 Panel widths and max tab width\n"
        "\u2022 Show attributes / description in dataset tiles\n"
        "\u2022 Thumbnails in dataset tiles (shown, size, cropping)\n"
        "\u2022 Priority attributes ordering\n"
        "\u2022 First file to show (glob pattern)\n"
        "\u2022 Show live plot\n"
        "\u2022 Track last viewed file\n"
        "\u2022 Show full image in gallery\n"
        "\n"
        "It does NOT clear your \"last viewed file\" data, theme, or server/login.\n"
        "\n"
        "Continue?");
    return text;
}

// Nothing can be connected yet, so loading emits no signal. The dialog reads the texts itself once
// it is built.
SettingsDialogModel::SettingsDialogModel(SettingsDialogDeps deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
    loadFields();
}

// Unset preferences become empty texts, and a stored list of UserName and Sample becomes
// "UserName, Sample". The loaded copies are taken from the same texts, so hasChanges answers false
// right afterwards. No signal is sent from here; the caller announces the change.
void SettingsDialogModel::loadFields() {
    glob_ = SettingsManager::getFirstFileGlobPattern().value_or(QString());
    const auto width = SettingsManager::getMaxTabWidth();
    width_ = width ? QString::number(*width) : QString();
    priority_ = SettingsManager::getPriorityAttributes().join(QStringLiteral(", "));
    loadedGlob_ = glob_;
    loadedWidth_ = width_;
    loadedPriority_ = priority_;
    globError_.reset();
    widthError_.reset();
}

// Compares the raw texts, not their meaning: an added space counts as a change, while typing the
// old text back does not.
bool SettingsDialogModel::hasChanges() const {
    return glob_ != loadedGlob_ || width_ != loadedWidth_ || priority_ != loadedPriority_;
}

// An empty text is valid and means no pattern; onSave then stores nullopt.
std::optional<QString> SettingsDialogModel::validateGlob(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    if (!GlobPattern::compile(text)) return kInvalidGlob;
    return std::nullopt;
}

// Both limits are allowed: "100" and "1000" pass, "99" and "1001" give the range message. An empty
// text is valid and means no width is set.
std::optional<QString> SettingsDialogModel::validateMaxTabWidth(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // Text too long for a whole number is out of range like any other.
    if (!ok || value < kMinTabWidth || value > kMaxTabWidth) return kWidthRange;
    return std::nullopt;
}

// For example " UserName,, Sample " gives the two entries "UserName" and "Sample". An empty text
// gives an empty list.
QStringList SettingsDialogModel::parsePriorityAttributes(const QString& text) {
    QStringList out;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty()) out.append(trimmed);
    }
    return out;
}

// Both fields are checked before the result is looked at, so two wrong fields show two messages at
// once. The signal goes out before the early return because the messages have to appear exactly
// when saving is refused, and old ones have to vanish when it is not.
bool SettingsDialogModel::save() {
    globError_ = validateGlob(glob_);
    widthError_ = validateMaxTabWidth(width_);
    emit changed();
    if (globError_ || widthError_) return false;
    onSave();
    return true;
}

// Writes without checking, so the texts must have passed the checks in save. The loaded copies
// take the raw texts first, which makes hasChanges false by the time the dialog asks whether it
// may close.
void SettingsDialogModel::onSave() {
    loadedGlob_ = glob_;
    loadedWidth_ = width_;
    loadedPriority_ = priority_;
    const QString glob = glob_.trimmed();
    SettingsManager::setFirstFileGlobPattern(glob.isEmpty() ? std::nullopt
                                                            : std::optional<QString>(glob));
    // Stays empty when the text is no number, which after the checks in save means the field was
    // left empty. That removes a stored width instead of keeping the old one.
    std::optional<std::int64_t> width;
    bool ok = false;
    const qlonglong value = width_.trimmed().toLongLong(&ok);
    if (ok) width = value;
    SettingsManager::setMaxTabWidth(width);
    // The setter stores the width and the notifier tells running views; both must get the same
    // value.
    maxTabWidthNotifier().setValue(width);
    SettingsManager::setPriorityAttributes(parsePriorityAttributes(priority_));
    // The number itself means nothing. Adding one makes the value differ from the last, so
    // listeners are told that the order may have changed.
    attributeOrderNotifier().setValue(attributeOrderNotifier().value() + 1);
}

bool SettingsDialogModel::attributesInTiles() const {
    return SettingsManager::getIsAttributesShownInDatasetTile();
}
// The flag is stored before the height is calculated, because the calculation is given no argument
// and could not learn the new value from this call. The description switch follows the same order.
void SettingsDialogModel::setAttributesInTiles(bool on) {
    SettingsManager::setIsAttributesShownInDatasetTile(on);
    calcDatasetTileHeight();
    emit changed();
}

bool SettingsDialogModel::descriptionInTiles() const {
    return SettingsManager::getIsDescriptionShownInDatasetTile();
}
void SettingsDialogModel::setDescriptionInTiles(bool on) {
    SettingsManager::setIsDescriptionShownInDatasetTile(on);
    calcDatasetTileHeight();
    emit changed();
}

bool SettingsDialogModel::thumbnailsInTiles() const {
    return SettingsManager::getIsThumbnailShownInDatasetTile();
}
// The three thumbnail setters refresh the tile layout instead of calling the height calculation
// directly, again after storing.
void SettingsDialogModel::setThumbnailsInTiles(bool on) {
    SettingsManager::setIsThumbnailShownInDatasetTile(on);
    refreshDatasetTileLayout();
    emit changed();
}

double SettingsDialogModel::thumbnailHeight() const {
    return SettingsManager::getDatasetTileThumbnailHeight();
}
void SettingsDialogModel::setThumbnailHeight(double height) {
    SettingsManager::setDatasetTileThumbnailHeight(height);
    refreshDatasetTileLayout();
    emit changed();
}

bool SettingsDialogModel::cropThumbnails() const {
    return SettingsManager::getCropThumbnailsInDatasetTile();
}
void SettingsDialogModel::setCropThumbnails(bool on) {
    SettingsManager::setCropThumbnailsInDatasetTile(on);
    refreshDatasetTileLayout();
    emit changed();
}

bool SettingsDialogModel::trackLastFileViewed() const {
    return SettingsManager::getTrackLastFileViewed();
}
// No layout or notifier depends on this one here, so storing and announcing it is enough.
void SettingsDialogModel::setTrackLastFileViewed(bool on) {
    SettingsManager::setTrackLastFileViewed(on);
    emit changed();
}

bool SettingsDialogModel::galleryFitContain() const {
    return SettingsManager::getGalleryImageFitContain();
}
// Stored for later and also passed to the notifier, so that views already open can follow the
// switch.
void SettingsDialogModel::setGalleryFitContain(bool on) {
    SettingsManager::setGalleryImageFitContain(on);
    galleryImageFitContainNotifier().setValue(on);
    emit changed();
}

// Uses the supplied reset if there is one, otherwise the preference store's own. The follow-up
// runs on success; after a failure the fields keep their texts and the error passes on to the
// caller.
rest::Future<rest::Unit> SettingsDialogModel::resetAll() {
    rest::Future<rest::Unit> reset;
    if (deps_.resetPreferences) {
        reset = deps_.resetPreferences();
    } else {
        // A missing selection or store throws here. Turning that into a failed future gives the
        // caller one place to handle errors, whichever reset was used.
        try {
            if (!deps_.selection) throw std::logic_error("The settings dialog has no selection");
            PreferencesStore::reset(*deps_.selection, store());
            reset = rest::Future<rest::Unit>::ready(rest::Unit{});
        } catch (...) {
            reset = rest::Future<rest::Unit>::failed(std::current_exception());
        }
    }
    // The dialog can be closed while the reset is still running, so the model is followed through
    // a guarded pointer.
    QPointer<SettingsDialogModel> self = this;
    return reset.then([self](const rest::Unit&) {
        if (self) {
            // The texts are reloaded before the signal, since its receiver copies them into the
            // input fields.
            self->loadFields();
            emit self->fieldsReloaded();
        }
        // These two concern the whole application and not this dialog, so they run even when the
        // model is gone.
        attributeOrderNotifier().setValue(attributeOrderNotifier().value() + 1);
        refreshDatasetTileLayout();
        // Checked a second time because the slots and refreshes run since the first check might
        // have ended the model.
        if (self) emit self->changed();
    });
}

// The store is looked for when a default is needed, so a model given both functions works without
// one.
prefs::StorageService& SettingsDialogModel::store() const {
    if (!deps_.storage) throw std::logic_error("the settings dialog has no preference store");
    return *deps_.storage;
}

// Runs synchronously, and a missing store throws straight to the caller, unlike in resetAll, where
// it arrives through the future.
void SettingsDialogModel::clearLastViewed() {
    if (deps_.clearLastViewed)
        deps_.clearLastViewed();
    else
        store().clearLastViewed();
}

}  // namespace vardelo
