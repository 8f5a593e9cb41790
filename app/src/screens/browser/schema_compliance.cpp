/*
 * Checks a dataset's attributes against a scope's schema and shows the violations as a red sign
 * with a floating panel. scopeRecordOf finds the scope record, firstIncludedSchema takes the
 * schema out of it, and checkSchemaCompliance turns the two into texts. For a dataset of another
 * scope, loadScopeRecordOf has to fill the session's otherScopes store first, since scopeRecordOf
 * only looks there and never reads from the server. The icon widget computes its texts once, on
 * construction, and opens its panel as a child of the top-level window, so it has to take the
 * panel down itself.
 */
#include "screens/browser/schema_compliance.h"

#include <QDateTime>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QVBoxLayout>


#include "core/futures.h"
#include "logging/app_logger.h"
#include "rest/request_error.h"
#include "gateway/server_gateway.h"
#include "models/query_selection.h"
#include "models/session_data.h"
#include "session/api_client.h"
#include "ui_common/plain_label.h"
#include "utils/qt_text.h"

namespace vardelo {

namespace kc = kaplet_client;

namespace {

QString quoted(const std::string& name) {
    return QLatin1Char('"') + q(name) + QLatin1Char('"');
}

}  // namespace

// Texts for attributes that are not allowed come first, in the map's order, then those of each
// rule in turn. One attribute can add several texts, for example when it fails both its pattern
// and its list of accepted values.
QStringList checkSchemaCompliance(const fenlow::AttrMap& attributes,
                                  const std::optional<kc::SchemaReadV3>& schema) {
    QStringList warnings;
    if (!schema) return warnings;
    const kc::SchemaDefinitionV3Output definition = schema->schema();
    // A definition without a rule list has nothing to check against.
    const std::vector<kc::SchemaAttributeV3> rules = definition.attributes()
                                                         ? definition.attributes()->toVector()
                                                         : std::vector<kc::SchemaAttributeV3>{};
    // A missing flag counts as unrestricted. When the flag is set and there are no rules, every
    // attribute is reported; with a rule for "a" only, the attributes "a" and "b" give one text,
    // for "b".
    const bool restricted = definition.restrictAttributes().value_or(false);

    if (restricted) {
        for (const auto& [key, value] : attributes) {
            const bool allowed = std::any_of(
                rules.begin(), rules.end(),
                [&key = key](const kc::SchemaAttributeV3& rule) { return rule.name() == key; });
            if (!allowed)
                warnings << QStringLiteral(
                                "Attribute %1 is present in dataset but it is not allowed")
                                .arg(quoted(key));
        }
    }
    for (const kc::SchemaAttributeV3& rule : rules) {
        const std::string name = rule.name();
        // Null when the dataset lacks the attribute. The pattern and the value list are then
        // skipped, so a missing optional attribute gives no text and a missing required one gives
        // exactly one.
        const std::string* value = attributes.find(name);
        if (rule.isRequired().value_or(false) && !value)
            warnings << QStringLiteral("Attribute %1 is required but not present in dataset")
                            .arg(quoted(name));
        if (const auto pattern = rule.regexValidation(); pattern && value) {
            const QRegularExpression expression(q(*pattern));
            if (!expression.isValid()) {
                // The texts go into one arg() call, which fills the places in a single pass. With
                // chained calls, a "%2" inside an attribute name or pattern would be taken for a
                // place to fill.
                logger().w(QStringLiteral(
                               "Schema pattern of attribute %1 does not compile, skipped: %2 (%3)")
                               .arg(quoted(name), q(*pattern), expression.errorString()));
            } else if (!expression.match(q(*value)).hasMatch()) {
                warnings << QStringLiteral(
                                "Attribute %1 does not match the required pattern (Regex: %2)")
                                .arg(quoted(name), q(*pattern));
            }
        }
        // An empty list is treated like no list; otherwise it would forbid every value.
        if (const auto accepted = rule.acceptedValues(); accepted && !accepted->empty() && value) {
            const std::vector<std::string> values = accepted->toVector();
            if (std::find(values.begin(), values.end(), *value) == values.end()) {
                QStringList texts;
                for (const auto& v : values) texts << q(v);
                warnings << QStringLiteral(
                                "Attribute %1 is not in the list of allowed values. Only [%2] are "
                                "allowed")
                                .arg(quoted(name), texts.join(QStringLiteral(", ")));
            }
        }
    }
    return warnings;
}

// Each level of the record is optional, so each is tested before the next is read. Schemas after
// the first take no part in the check.
std::optional<kc::SchemaReadV3> firstIncludedSchema(const std::optional<kc::ScopeReadV3>& scope) {
    if (!scope) return std::nullopt;
    const auto included = scope->included();
    if (!included) return std::nullopt;
    const auto schemas = included->schemas();
    if (!schemas || schemas->empty()) return std::nullopt;
    return (*schemas)[0];
}

// A dataset without a scope gets the current scope's record, which may itself be none. For another
// scope the signed-in user is part of the lookup, as it is in loadScopeRecordOf; both must name
// the user in the same way or the record is not found.
std::optional<kc::ScopeReadV3> scopeRecordOf(const ServerGateway& gateway, const DatasetDB& dataset) {
    std::optional<kc::ScopeReadV3> current = gateway.selection().scopeRecord();
    if (dataset.scopeUuid.empty() || (current && current->uid() == dataset.scopeUuid))
        return current;
    return gateway.data().otherScopes.find(dataset.scopeUuid, gateway.session().signedInSub());
}

std::optional<kc::SchemaReadV3> schemaOfDataset(const ServerGateway& gateway, const DatasetDB& dataset) {
    return firstIncludedSchema(scopeRecordOf(gateway, dataset));
}

// The dataset is read only before the co_await, so nothing after the suspension depends on the
// reference. Once begin has issued a ticket, finished takes it back with the outcome, unless the
// session ended during the wait.
rest::Future<bool> loadScopeRecordOf(ServerGateway& gateway, const DatasetDB& dataset) {
    const std::string scope = dataset.scopeUuid;
    const std::optional<kc::ScopeReadV3> current = gateway.selection().scopeRecord();
    OtherScopeRecords& records = gateway.data().otherScopes;
    const std::optional<std::string> reader = gateway.session().signedInSub();
    // Signed out: nothing to read, and nobody to read it as.
    if (scope.empty() || !reader || (current && current->uid() == scope) ||
        !records.readDue(scope, reader))
        co_return false;
    // The records outlive the gateway's callers: they belong to the program's session data.
    const OtherScopeRecords::Ticket ticket = records.begin(scope, reader);
    // Shared ownership keeps the flag readable after the session is gone. It must be tested before
    // records is touched, because records refers into the session data.
    const std::shared_ptr<const bool> alive = gateway.session().aliveFlag();
    std::optional<kc::ScopeReadV3> record;
    std::exception_ptr failure;
    try {
        record = co_await gateway.getScopeReadV3FromUuid(QString::fromStdString(scope));
    } catch (...) {
        // The failure is only stored here, so that success and failure both pass the alive test
        // before anything else happens.
        failure = std::current_exception();
    }
    if (!*alive) co_return false;
    // Refused means the server answered and gave no record: status 403, status 404, or a success
    // without a record. Other failures, such as a 500 or an error that carries no status (0 here),
    // hand over no record but are not marked as refused.
    bool refused = false;
    if (failure) {
        const auto error = rest::asRequestError(failure);
        const int status = error ? error->statusCode() : 0;
        refused = status == 403 || status == 404;
        logger().w(QStringLiteral("The scope of a shown dataset could not be loaded: ") +
                   rest::errorText(failure));
    }
    co_return records.finished(ticket, failure ? std::nullopt : record, refused || (!failure && !record));
}

void paintWarningSign(QPainter& painter, const QRectF& box) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = box.adjusted(box.width() * 0.04, box.height() * 0.08, -box.width() * 0.04,
                                  -box.height() * 0.04);
    QPainterPath triangle;
    triangle.moveTo(r.center().x(), r.top());
    triangle.lineTo(r.right(), r.bottom());
    triangle.lineTo(r.left(), r.bottom());
    triangle.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xD3, 0x2F, 0x2F));
    painter.drawPath(triangle);
    painter.setBrush(Qt::white);
    const qreal w = r.width() * 0.12;
    const qreal cx = r.center().x();
    painter.drawRoundedRect(QRectF(cx - w / 2, r.top() + r.height() * 0.32, w, r.height() * 0.36),
                            w / 2, w / 2);
    painter.drawEllipse(QPointF(cx, r.top() + r.height() * 0.82), w * 0.6, w * 0.6);
    painter.restore();
}

SchemaWarningPanel::SchemaWarningPanel(const QStringList& warnings, QWidget* window)
    : QFrame(window) {
    setObjectName(QStringLiteral("schemaWarningPanel"));
    setFrameShape(QFrame::StyledPanel);
    // A child widget does not fill its background by default, so the window's content would show
    // through the text.
    setAutoFillBackground(true);
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(2);
    auto addText = [&](const QString& text) {
        auto* label = new QLabel(this);
        ui::setPlainText(label, text);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        layout->addWidget(label);
    };
    addText(QStringLiteral("Compliance with schema failed:"));
    for (const QString& warning : warnings) addText(warning);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);
    adjustSize();
}

void SchemaWarningPanel::placeBeside(const QRect& anchorInWindow) {
    // The size must be settled first, since the tests below use width() and height().
    adjustSize();
    // QRect::right() is left + width - 1, hence the 1. An icon 16 wide at 200 gives 216; a panel
    // 150 wide in a window 300 wide would end at 366, so it moves to 200 - 150 = 50.
    int x = anchorInWindow.right() + 1;
    int y = anchorInWindow.top();
    // Kept inside the window: beside the icon's left edge when the right side has no room.
    if (const QWidget* window = parentWidget()) {
        if (x + width() > window->width()) x = std::max(0, anchorInWindow.left() - width());
        if (y + height() > window->height()) y = std::max(0, window->height() - height());
    }
    move(x, y);
    raise();
    show();
}

WarningIconWithOverlay::WarningIconWithOverlay(const fenlow::AttrMap& attributes,
                                               std::optional<kc::SchemaReadV3> schema,
                                               QWidget* parent)
    : QWidget(parent), warnings_(checkSchemaCompliance(attributes, schema)) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    // sizeHint depends on warnings_, which the initializer list has already filled. The size stays
    // fixed because the texts are not computed again.
    setFixedSize(sizeHint());
    // Nothing to warn about: no icon and no space.
    if (warnings_.isEmpty()) setVisible(false);
}

WarningIconWithOverlay::~WarningIconWithOverlay() {
    // The panel belongs to the window, not to this icon, so it would stay on screen after the icon
    // is gone.
    _removeOverlay();
}

QSize WarningIconWithOverlay::sizeHint() const {
    return warnings_.isEmpty() ? QSize(0, 0) : QSize(kIconSize, kIconSize);
}

void WarningIconWithOverlay::_showOverlay() {
    // Entering and pressing can both ask for the panel; this keeps it to one at a time.
    if (panel_ || warnings_.isEmpty()) return;
    QWidget* top = window();
    panel_ = new SchemaWarningPanel(warnings_, top);
    // The icon's rectangle is mapped to the top-level window because the panel, as its child, is
    // placed in those coordinates.
    panel_->placeBeside(QRect(mapTo(top, QPoint(0, 0)), size()));
}

void WarningIconWithOverlay::_removeOverlay() {
    if (!panel_) return;
    // deleteLater waits for the event loop, so the panel is hidden at once. Clearing panel_ lets a
    // new panel open before the old one is destroyed.
    panel_->hide();
    panel_->deleteLater();
    panel_ = nullptr;
}

void WarningIconWithOverlay::paintEvent(QPaintEvent*) {
    if (warnings_.isEmpty()) return;
    QPainter painter(this);
    paintWarningSign(painter, QRectF(rect()));
}

void WarningIconWithOverlay::enterEvent(QEnterEvent*) {
    _showOverlay();
}
void WarningIconWithOverlay::leaveEvent(QEvent*) {
    _removeOverlay();
}

// With the pointer already over the icon, enterEvent has opened the panel, so the first press
// closes it and the next one opens it again.
void WarningIconWithOverlay::mousePressEvent(QMouseEvent*) {
    if (panel_)
        _removeOverlay();
    else
        _showOverlay();
}

// Hiding the icon does not hide the panel, which has another parent.
void WarningIconWithOverlay::hideEvent(QHideEvent*) {
    _removeOverlay();
}

}  // namespace vardelo
