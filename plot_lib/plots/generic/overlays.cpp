/*
 * Builds the small widgets laid over a plot or shown in its place, and the plain functions that
 * work out their text. The toolbar's chips and slider call into a widget-free state object, which
 * holds the custom angle and hands a new mapping to the owner's callback; the toolbar's own
 * mapping stays as constructed, so highlighting another choice takes a new toolbar. The cursor
 * read-out listens to a shared cursor value and, on repaint, turns it into lines, finding the
 * heatmap cell through the bin edges. The warning, placeholder and error views fix their text on
 * construction.
 */
#include "plot_lib/plots/generic/overlays.h"
#include "plot_lib/utility/label_text.h"

#include "plot_lib/utility/math_text.h"

#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "ui_common/icons.h"
#include "ui_common/plain_text.h"

namespace vardelo::plot {

namespace {

QFont sized(const PlotTheme& theme, int px, QFont::Weight weight) {
    QFont font = theme.labelSmall.font;
    font.setPixelSize(px);
    font.setWeight(weight);
    return font;
}

// The raised card of the toolbar and the warning: a soft shadow, a fill and a thin outline.
void paintCard(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& outline) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 28));
    // The shadow sits 1.5 px lower than rect, so its bottom is clipped by the widget; what shows
    // is the strip that the card leaves free below itself.
    painter.drawRoundedRect(rect.translated(0, 1.5), 4, 4);
    painter.setBrush(fill);
    painter.setPen(QPen(outline, 0.5));
    // The 0.25 inset is half the 0.5 px pen and keeps the outline inside the widget. The bottom
    // gives up another 1.5 px for the shadow, so content should be centred in a little less than
    // the full height.
    painter.drawRoundedRect(rect.adjusted(0.25, 0.25, -0.25, -1.75), 4, 4);
}

// One mode chip: filled and outlined in the primary colour when chosen.
class Chip : public QWidget {
  public:
    Chip(const QString& text, bool selected, const PlotTheme& theme, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent), text_(text), selected_(selected), theme_(theme), onTap_(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(text);
    }
    QSize sizeHint() const override {
        const QFontMetricsF m(font());
        // 6 px of room left and right of the text and 4 px above and below, measured with the same
        // font that paintEvent sets.
        return QSize(static_cast<int>(std::ceil(m.horizontalAdvance(text_))) + 12,
                     static_cast<int>(std::ceil(m.height())) + 8);
    }
    // Hides QWidget::font(), so measuring and painting agree on the weight: a selected chip is
    // bolder and may need more width.
    QFont font() const { return sized(theme_, 11, selected_ ? QFont::DemiBold : QFont::Normal); }
    const QString& text() const { return text_; }
    void tap() {
        if (onTap_) onTap_();
    }

  protected:
    void mouseReleaseEvent(QMouseEvent*) override { tap(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor outline = theme_.outline;
        if (selected_) {
            painter.setBrush(theme_.primaryContainer);
            painter.setPen(QPen(theme_.primary, 1));
        } else {
            outline.setAlphaF(0.3f);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(outline, 1));
        }
        painter.drawRoundedRect(box, 8, 8);
        painter.setFont(font());
        painter.setPen(selected_ ? theme_.primary : theme_.onSurface);
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

  private:
    QString text_;
    bool selected_;
    PlotTheme theme_;
    std::function<void()> onTap_;
};

}  // namespace

ComplexMappingToolbarState::ComplexMappingToolbarState(const ComplexMapping& mapping,
                                                       std::function<void(ComplexMapping)> onChanged)
    : customAngle_(mapping.rotationAngle), onChanged_(std::move(onChanged)) {}

void ComplexMappingToolbarState::_selectMode(ComplexMappingMode mode) {
    // Modes other than customAngle are sent with angle 0, while customAngle_ itself is kept. With
    // 0.25 held, choosing "Re" sends 0 and choosing "∠" afterwards sends 0.25 again.
    ComplexMapping mapping{mode, mode == ComplexMappingMode::customAngle ? customAngle_ : 0.0};
    if (onChanged_) onChanged_(mapping);
}

void ComplexMappingToolbarState::_updateCustomAngle(double angle) {
    customAngle_ = angle;
    if (onChanged_) onChanged_(ComplexMapping{ComplexMappingMode::customAngle, angle});
}

void ComplexMappingToolbarState::follow(const ComplexMapping& mapping) {
    // Taken over silently: onChanged_ is not called, so a mapping that came from outside is not
    // sent back.
    if (mapping.rotationAngle != customAngle_) customAngle_ = mapping.rotationAngle;
}

QString ComplexMappingToolbarState::angleLabel() const {
    // The angle is in units of pi, so 0.25 gives 45°. The integer cast also drops a negative zero:
    // -0.002 * 180 = -0.36 rounds to -0.0 and reads "0°".
    return QString::number(static_cast<long long>(std::round(customAngle_ * 180))) + QStringLiteral("°");
}

const std::vector<std::pair<ComplexMappingMode, QString>>& complexMappingChips() {
    // Built once and returned by reference. tapChip finds a chip by its text, so the texts must
    // stay distinct.
    static const std::vector<std::pair<ComplexMappingMode, QString>> chips{
        {ComplexMappingMode::real, "Re"},       {ComplexMappingMode::imaginary, "Im"},
        {ComplexMappingMode::magnitude, "|z|"}, {ComplexMappingMode::magnitudeDB, "dB"},
        {ComplexMappingMode::phase, "φ"},       {ComplexMappingMode::customAngle, "∠"},
    };
    return chips;
}

ComplexMappingToolbar::ComplexMappingToolbar(const ComplexMapping& mapping, bool visible,
                                             std::function<void(ComplexMapping)> onChanged, const PlotTheme& theme,
                                             QWidget* parent)
    : QWidget(parent), mapping_(mapping), visible_(visible), theme_(theme), state_(mapping, std::move(onChanged)) {
    // A hidden toolbar builds no children. The row, slider and label pointers stay null, which is
    // why the methods below test them before use.
    if (!visible_) {
        setFixedSize(0, 0);
        return;
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 5, 4, 5);
    column->setSpacing(4);
    chipRow_ = new QWidget(this);
    auto* chips = new QHBoxLayout(chipRow_);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(2);
    for (const auto& [mode, text] : complexMappingChips()) {
        // A structured binding cannot be captured by a lambda before C++20, hence the copy.
        const ComplexMappingMode chosen = mode;
        chips->addWidget(new Chip(text, mode == mapping_.mode, theme_, [this, chosen] { state_._selectMode(chosen); },
                                  chipRow_));
    }
    column->addWidget(chipRow_);

    angleRow_ = new QWidget(this);
    angleRow_->setFixedWidth(180);
    auto* row = new QHBoxLayout(angleRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* minus = new QLabel(QStringLiteral("-π"), angleRow_);
    auto* plus = new QLabel(QStringLiteral("π"), angleRow_);
    for (QLabel* l : {minus, plus}) {
        l->setTextFormat(Qt::PlainText);
        l->setFont(sized(theme_, 9, QFont::Normal));
    }
    slider_ = new QSlider(Qt::Horizontal, angleRow_);
    slider_->setRange(-1000, 1000);  // -1 .. 1 in units of pi, fine enough to feel continuous
    // Set before valueChanged is connected, so opening the toolbar does not report a change to the
    // owner. An angle of 0.25 becomes 250; values beyond ±1000 are clamped by the slider.
    slider_->setValue(static_cast<int>(std::lround(state_.customAngle() * 1000)));
    // Alpha 77 of 255 is about 0.3, and HexArgb is needed to keep it in the colour's name. The
    // handle's -5px margins let it stand out of the 2px groove: 2 + 5 + 5 = 12 high, which with
    // width 12 and radius 6 makes a circle.
    slider_->setStyleSheet(QStringLiteral(
                               "QSlider::groove:horizontal{height:2px;background:%1;}"
                               "QSlider::sub-page:horizontal{background:%2;}"
                               "QSlider::handle:horizontal{background:%2;width:12px;margin:-5px 0;border-radius:6px;}")
                               .arg(QColor(theme_.outline.red(), theme_.outline.green(), theme_.outline.blue(), 77)
                                        .name(QColor::HexArgb),
                                    theme_.primary.name()));
    angleLabel_ = new QLabel(state_.angleLabel(), angleRow_);
    angleLabel_->setTextFormat(Qt::PlainText);
    angleLabel_->setFont(sized(theme_, 10, QFont::Medium));
    angleLabel_->setStyleSheet(QStringLiteral("background:%1;border-radius:4px;padding:0 3px;")
                                   .arg(theme_.primaryContainer.name()));
    connect(slider_, &QSlider::valueChanged, this, [this](int value) {
        // Dividing by a double keeps the fraction: 250 gives 0.25. The state must be updated
        // first, because the label text is read back from it.
        state_._updateCustomAngle(value / 1000.0);
        angleLabel_->setText(state_.angleLabel());
    });
    row->addWidget(minus);
    row->addWidget(slider_, 1);
    row->addWidget(plus);
    row->addSpacing(4);
    row->addWidget(angleLabel_);
    column->addWidget(angleRow_);
    rebuild();
}

void ComplexMappingToolbar::rebuild() {
    // Depends on the mode given at construction. A hidden row takes no space in the layout, so
    // adjustSize then shrinks the toolbar to the chips.
    if (angleRow_) angleRow_->setVisible(mapping_.mode == ComplexMappingMode::customAngle);
    adjustSize();
}

bool ComplexMappingToolbar::tapChip(const QString& text) {
    if (!chipRow_) return false;
    // Chip has no Q_OBJECT macro, so findChildren cannot look for it by type; the plain widgets
    // are fetched and sorted out by dynamic_cast.
    for (auto* chip : chipRow_->findChildren<QWidget*>()) {
        if (auto* c = dynamic_cast<Chip*>(chip); c && c->text() == text) {
            c->tap();
            return true;
        }
    }
    return false;
}

void ComplexMappingToolbar::setSliderValue(double angle) {
    // Goes through valueChanged, so state, label and callback follow as in a drag. An angle that
    // rounds to the slider's present step emits nothing.
    if (slider_) slider_->setValue(static_cast<int>(std::lround(angle * 1000)));
}

QString ComplexMappingToolbar::angleText() const { return angleLabel_ ? angleLabel_->text() : QString(); }

// isHidden rather than isVisible: the latter is also false while the toolbar or a parent has not
// been shown yet.
bool ComplexMappingToolbar::angleRowShown() const { return angleRow_ && !angleRow_->isHidden(); }

QSize ComplexMappingToolbar::sizeHint() const { return visible_ ? QWidget::sizeHint() : QSize(0, 0); }

void ComplexMappingToolbar::paintEvent(QPaintEvent*) {
    if (!visible_) return;
    QPainter painter(this);
    paintCard(painter, rect(), theme_.surface, theme_.outline);
}

std::optional<std::size_t> findBin(const std::vector<double>& edges, double v) {
    if (edges.size() < 2 || std::isnan(v)) return std::nullopt;
    // The first two edges decide the direction for the whole list, so the edges must run one way
    // throughout.
    const bool rising = edges[1] > edges[0];
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const double lower = rising ? edges[i] : edges[i + 1];
        const double upper = rising ? edges[i + 1] : edges[i];
        // Cells include their lower bound and exclude the upper one, so neighbours never both
        // match. With rising edges 10, 20, 30 the value 20 is in cell 1 and 30 in none; with
        // falling edges 30, 20, 10 the value 20 is in cell 0 and 30 in none.
        if (lower <= v && v < upper) return i;
    }
    return std::nullopt;
}

std::optional<double> _getZValueAtCursor(double x, double y, const AxisData& xAxis, const AxisData& yAxis,
                                         const ZReadout& z) {
    if (!z.zValues || !z.xEdges || !z.yEdges) return std::nullopt;
    // The cursor is in data units while the edges of a log axis are compared as exponents: x = 100
    // is looked up as 2. A negative x becomes NaN, which findBin turns into no cell.
    if (xAxis.scaleMode() == AxisScaleMode::log10) x = std::log10(x);
    if (yAxis.scaleMode() == AxisScaleMode::log10) y = std::log10(y);
    const auto i = findBin(*z.xEdges, x);
    const auto j = findBin(*z.yEdges, y);
    if (!i || !j) return std::nullopt;
    // Values are stored row by row with x running fastest, and there is one cell fewer than edges.
    // With 5 x edges, i = 3 and j = 2 give 4 * 2 + 3 = 11. The size test below covers a value
    // array shorter than the grid.
    const std::size_t k = (z.xEdges->size() - 1) * *j + *i;
    if (k < z.zValues->size()) return (*z.zValues)[k];
    return std::nullopt;
}

namespace {

// A line starts with the name the axis is titled by (the file's variable, a bounded plain start
// of it): the horizontal axis may well show a variable named y. Untitled, its letter.
QString readOutHead(const AxisData& axis, const char* letter) {
    constexpr int kNameLimit = 60;
    // As the axis title reads: "2$\theta$" is "2θ". Cut before it is set, the name may be long.
    const QString source = fileLabelText(axis.axisInfo().label.substr(0, 8 * kNameLimit));
    // The MathText object serves only to turn markup into plain text and is never painted, so
    // default fonts and colours do. Line breaks become spaces because the read-out gives each axis
    // one line.
    const QString name = MathText(source, QFont(), QColor(), 10, QColor())
                             .shownText()
                             .replace(QLatin1Char('\n'), QLatin1Char(' '))
                             .trimmed();
    return QLatin1Char(' ') + (name.isEmpty() ? QLatin1String(letter) : ui::shownText(name, kNameLimit)) +
           QStringLiteral(" : ");
}

}  // namespace

QStringList cursorTrackerLines(const CursorPosition& cursor, const AxisData& xAxis, const AxisData& yAxis,
                               const std::optional<ZReadout>& z) {
    // The list has three entries on every path, with an empty string where there is nothing to
    // show. This keeps x, y and z at fixed positions, and the painter can cut off the z entry by
    // index.
    QStringList lines;
    lines << (std::isnan(cursor.x) ? QString() : readOutHead(xAxis, "x") + xAxis.valueToReadout(cursor.x));
    lines << (std::isnan(cursor.y) ? QString() : readOutHead(yAxis, "y") + yAxis.valueToReadout(cursor.y));
    if (!z || !z->zAxis) {
        lines << QString();
        return lines;
    }
    const auto value = _getZValueAtCursor(cursor.x, cursor.y, xAxis, yAxis, *z);
    if (!value) {
        lines << readOutHead(*z->zAxis, "z") + QStringLiteral("n/a");
    } else {
        // On a log z axis the stored values are exponents, so 2 is turned back into 100 before
        // formatting.
        const double shown = z->zAxis->scaleMode() == AxisScaleMode::log10 ? std::pow(10.0, *value) : *value;
        lines << readOutHead(*z->zAxis, "z") + z->zAxis->valueToReadout(shown);
    }
    return lines;
}

// The cursor is held by reference and ZReadout by its raw pointers, so the cursor, z axis, values
// and edges must outlive this widget. The x and y axes are its own.
CursorTracker::CursorTracker(CursorValue& cursor, AxisData xAxis, AxisData yAxis, const PlotTheme& theme,
                             std::optional<ZReadout> z, QWidget* parent)
    : QWidget(parent),
      cursor_(cursor),
      xAxis_(std::move(xAxis)),
      yAxis_(std::move(yAxis)),
      theme_(theme),
      z_(z) {
    // Mouse events pass through to whatever lies beneath, so the read-out does not disturb the
    // tracking of the cursor.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The listener captures this and only asks for a repaint; the lines are computed from the
    // cursor's current value when painting. The id is kept so that the destructor can remove the
    // listener before the object is gone.
    listenId_ = cursor_.listen([this](const CursorPosition&) { update(); });
}

CursorTracker::~CursorTracker() { cursor_.unlisten(listenId_); }

QStringList CursorTracker::lines() const { return cursorTrackerLines(cursor_.value(), xAxis_, yAxis_, z_); }

QSize CursorTracker::sizeHint() const {
    const QFontMetricsF metrics(sized(theme_, 10, QFont::Normal));
    const int count = z_ ? 3 : 2;
    // Must agree with the line count in paintEvent. At a font height of 12, three lines need 36 +
    // 4 = 40, which leaves 2 px above and below.
    return {220, static_cast<int>(std::ceil(metrics.height() * count)) + 4};
}

void CursorTracker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = sized(theme_, 10, QFont::Normal);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(theme_.labelSmall.color.value_or(theme_.textColor()));
    QStringList shown = lines();
    if (!z_) shown = shown.mid(0, 2);  // a line plot has no z line
    const double lineHeight = metrics.height();
    const double top = (height() - lineHeight * shown.size()) / 2;
    for (int i = 0; i < shown.size(); ++i) {
        // The text starts 8 px from the left, so it is shortened with an ellipsis to the width
        // that remains.
        const QString text = metrics.elidedText(shown[i], Qt::ElideRight, width() - 8);
        // drawText at a point takes the baseline, so the ascent is added to the top of the line.
        painter.drawText(QPointF(8, top + i * lineHeight + metrics.ascent()), text);
    }
}

EmptyCursorTracker::EmptyCursorTracker(QWidget* parent) : QWidget(parent) {
    setFixedSize(70, 40);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString logScaleWarningText(const netcdf4_agent::PlotSettings& settings, AxisScaleMode x, AxisScaleMode y,
                            AxisScaleMode z) {
    QStringList refused;
    // An axis counts as refused when the settings ask for log but the mode in use is another; the
    // data is not examined here. With xLog and zLog set and neither axis on log10, the text starts
    // "log(x, z)".
    if (settings.xLog && x != AxisScaleMode::log10) refused << "x";
    if (settings.yLog && y != AxisScaleMode::log10) refused << "y";
    if (settings.zLog && z != AxisScaleMode::log10) refused << "z";
    if (refused.isEmpty()) return {};
    return QStringLiteral("log(") + refused.join(", ") + QStringLiteral("): error (non-positive data)");
}

LogScaleWarning::LogScaleWarning(const netcdf4_agent::PlotSettings& settings, AxisScaleMode x, AxisScaleMode y,
                                 AxisScaleMode z, const PlotTheme& theme, QWidget* parent)
    : QWidget(parent), text_(logScaleWarningText(settings, x, y, z)), theme_(theme) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Needs text_ and theme_, which the initialiser list has set by now. An empty text gives size
    // 0 by 0.
    resize(sizeHint());
}

QSize LogScaleWarning::sizeHint() const {
    if (text_.isEmpty()) return {0, 0};
    const QFontMetricsF metrics(sized(theme_, 11, QFont::Medium));
    // Left margin 6, icon 14, gap 4, text, right margin 6. The sums 24 and 30 in paintEvent come
    // from these, so change them together. The height adds 8 for padding and 2 for the shadow.
    return QSize(static_cast<int>(std::ceil(6 + 14 + 4 + metrics.horizontalAdvance(text_) + 6)),
                 static_cast<int>(std::ceil(std::max(14.0, metrics.height()) + 8 + 2)));
}

void LogScaleWarning::paintEvent(QPaintEvent*) {
    if (text_.isEmpty()) return;
    QPainter painter(this);
    QColor outline = theme_.error;
    outline.setAlphaF(0.4f);
    paintCard(painter, rect(), theme_.errorContainer, outline);
    // Centring leaves out the 2 px of the shadow. At height 24 the inner height is 22, and the
    // icon starts at (22 - 14) / 2 = 4.
    const double inner = height() - 2;
    const QIcon icon = vardelo::ui::materialIcon(QStringLiteral("warning"), theme_.onErrorContainer, 14);
    icon.paint(&painter, QRect(6, static_cast<int>((inner - 14) / 2), 14, 14));
    painter.setFont(sized(theme_, 11, QFont::Medium));
    painter.setPen(theme_.onErrorContainer);
    painter.drawText(QRectF(24, 0, width() - 30, inner), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

EmptyPlot::EmptyPlot(const netcdf4_agent::PlotData&, const QString& text, const PlotTheme& theme, QWidget* parent)
    : QWidget(parent), text_(text), theme_(theme) {
    QPointer<EmptyPlot> self(this);
    // With this as context, Qt drops the call if the widget is destroyed first. A placeholder
    // replaced within the delay therefore never shows its text.
    QTimer::singleShot(kTextDelayMs, this, [self] {
        if (!self) return;
        self->shown_ = true;
        self->update();
    });
}

void EmptyPlot::paintEvent(QPaintEvent*) {
    if (!shown_) return;
    QPainter painter(this);
    painter.setFont(theme_.labelLarge.font);
    painter.setPen(theme_.labelLarge.color.value_or(theme_.textColor()));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text_);
}

QString errorPlotText(const netcdf4_agent::PlotData& data) {
    QString message;
    // Data that holds no PlotError still gives the heading, followed by an empty message.
    if (const auto* error = std::get_if<netcdf4_agent::PlotError>(&data.plotData)) {
        message = QString::fromStdString(error->message);
    }
    return QStringLiteral("An error occurred while processing the plot :: \n") + message;
}

// The text is copied out of data here, so data need not outlive the widget. Unlike the
// placeholder, it is painted without delay.
ErrorPlot::ErrorPlot(const netcdf4_agent::PlotData& data, const PlotTheme& theme, QWidget* parent)
    : QWidget(parent), text_(errorPlotText(data)), theme_(theme) {}

void ErrorPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(theme_.labelLarge.font);
    painter.setPen(theme_.labelLarge.color.value_or(theme_.textColor()));
    painter.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, text_);
}

}  // namespace vardelo::plot
