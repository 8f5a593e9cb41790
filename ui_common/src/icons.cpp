/*
 * Turns glyphs of icon fonts into icons that are drawn as text at the size asked for. The public
 * icon functions hand a glyph to glyphIcon, whose engine paints it with iconFont; that asks
 * familyOf, which loads the set's font file on first use. The outcome is kept per set for the rest
 * of the run, failure included. Fonts can be loaded only once a QGuiApplication exists.
 */
#include "ui_common/icons.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <map>

namespace vardelo::ui {

namespace {

// In order of preference: the environment variable, places relative to the program, then the
// directory fixed at build time. Whether they exist is left to familyOf, which checks the files.
QStringList nodeModuleDirs() {
    QStringList dirs;
    const QString env = qEnvironmentVariable("VARDELO_NODE_MODULES");
    if (!env.isEmpty()) dirs << env;
    // applicationDirPath needs an application object; without one these places are left out.
    if (QCoreApplication::instance()) {
        const QString app = QCoreApplication::applicationDirPath();
        dirs << app + QStringLiteral("/node_modules") << app + QStringLiteral("/../node_modules")
             << app + QStringLiteral("/../share/vardelo/node_modules");
    }
#ifdef VARDELO_NODE_MODULES_DIR
    dirs << QStringLiteral(VARDELO_NODE_MODULES_DIR);
#endif
    return dirs;
}

// tried with an empty family means that the search was made and found nothing.
struct Loaded {
    bool tried = false;
    QString family;
};

Loaded& loadedFor(IconSet set) {
    static std::map<IconSet, Loaded> loaded;
    return loaded[set];
}

QString familyOf(IconSet set) {
    Loaded& l = loadedFor(set);
    if (l.tried) return l.family;
    // Set before the search, so that a set without a font is not searched for again at every
    // paint. A font file added later is not noticed until the program restarts.
    l.tried = true;
    for (const QString& file : iconFontCandidates(set)) {
        if (!QFileInfo::exists(file)) continue;
        const int id = QFontDatabase::addApplicationFont(file);
        if (id < 0) continue;
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            // The first file that loads and names a family wins; a missing or unreadable one
            // passes the turn to the next candidate.
            l.family = families.first();
            break;
        }
    }
    return l.family;
}

// Draws the glyph at whatever size the icon is asked for.
class GlyphIconEngine : public QIconEngine {
public:
    GlyphIconEngine(IconSet set, QString glyph, QColor color)
        : set_(set), glyph_(std::move(glyph)), color_(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor c = color_;
        // An invalid colour stands for the palette's text colour, looked up at each paint so that
        // it follows a theme switch.
        if (!c.isValid()) c = QGuiApplication::palette().color(QPalette::WindowText);
        // Scales the colour's own alpha instead of replacing it: 0.5 becomes 0.19.
        if (mode == QIcon::Disabled) c.setAlphaF(c.alphaF() * 0.38f);
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        // The shorter side sets the glyph's size, so a 32 x 24 rectangle gets a 24 pixel glyph in
        // its middle.
        painter->setFont(iconFont(set_, std::max(1, std::min(rect.width(), rect.height()))));
        painter->setPen(c);
        painter->drawText(rect, Qt::AlignCenter, glyph_);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        // A new pixmap starts with undefined contents, and the glyph covers just part of it.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(set_, glyph_, color_); }

private:
    IconSet set_;
    QString glyph_;
    QColor color_;
};

QIcon glyphIcon(IconSet set, const QString& glyph, const QColor& color, int size) {
    QIcon icon(new GlyphIconEngine(set, glyph, color));
    // A pixmap at the asked size up front, so QIcon::availableSizes reports it.
    icon.addPixmap(icon.pixmap(size, size));
    return icon;
}

// A code point above U+FFFF becomes two QChars, a surrogate pair, so a single QChar could not
// carry it: U+F0001 is one such.
QString fromCodePoint(char32_t cp) { return QString::fromUcs4(&cp, 1); }

}  // namespace

QStringList iconFontCandidates(IconSet set) {
    QStringList files;
    switch (set) {
    case IconSet::MaterialIcons:
        files << QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
        break;
    case IconSet::MaterialDesignIcons:
        files << QStringLiteral("/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf")
              << QStringLiteral("/usr/share/fonts-materialdesignicons-webfont/fonts/materialdesignicons-webfont.ttf");
        break;
    case IconSet::MaterialSymbols:
        for (const QString& dir : nodeModuleDirs())
            files << QDir::cleanPath(dir + QStringLiteral("/material-symbols/material-symbols-outlined.woff2"));
        break;
    }
    return files;
}

// Asking loads the font if that has not been tried yet.
bool iconFontAvailable(IconSet set) { return !familyOf(set).isEmpty(); }

// Without the set's font this is the default font, so callers that need the real glyphs ask
// iconFontAvailable first.
QFont iconFont(IconSet set, int pixelSize) {
    const QString family = familyOf(set);
    QFont font = family.isEmpty() ? QFont() : QFont(family);
    font.setPixelSize(std::max(1, pixelSize));
    // Without this Qt would fill a glyph missing here from some other font, and an unrelated sign
    // could show.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

// The name is drawn as text: the font's ligatures turn the whole word into one glyph. In the
// default font it shows as plain letters.
QIcon materialIcon(const QString& name, const QColor& color, int size) {
    return glyphIcon(IconSet::MaterialIcons, name, color, size);
}

QIcon materialSymbol(char32_t codePoint, const QColor& color, int size) {
    return glyphIcon(IconSet::MaterialSymbols, fromCodePoint(codePoint), color, size);
}

QIcon mdiIcon(char32_t codePoint, const QColor& color, int size) {
    return glyphIcon(IconSet::MaterialDesignIcons, fromCodePoint(codePoint), color, size);
}

}  // namespace vardelo::ui
