/*
 * Builds a list of distinct fonts and draws a sample line in each, a few per turn of the event
 * loop, so Qt's font cache is filled before a page needs them. startFor gathers the fonts and
 * gives them to a warm-up parented to the window. start arms a single-shot timer, and each step
 * loads a batch and arms it again until the index reaches the end of the list.
 */
#include "ui/theme/font_warmup.h"

#include "core/utils/clock.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {
// The letters, digits and marks of the app's texts: what a page's first frame mostly draws.
const QString kSample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 .,:;%/+-()'&\u2014\u2022");

// Two fonts with the same key count as one engine here, so a property that should lead to a
// separate warm-up has to be part of this text.
QString engineKey(const QFont& f) {
    return f.families().join(QLatin1Char(',')) + QLatin1Char('|') + QString::number(f.weight()) + QLatin1Char('|') +
           QString::number(f.pixelSize()) + QLatin1Char('|') + QString::number(int(f.style())) + QLatin1Char('|') +
           QString::number(int(f.hintingPreference()));
}
}  // namespace

QList<QFont> FontWarmup::fontsOf(const QList<TextStyle>& styles) {
    QList<QFont> out;
    QSet<QString> seen;
    for (const TextStyle& s : styles) {
        QFont f = s.font();
        // Letter spacing is applied when laying out, not in the engine.
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        // The first style with a given key wins, which keeps the order of the styles in the
        // result.
        const QString key = engineKey(f);
        if (seen.contains(key)) continue;
        seen.insert(key);
        out.append(f);
    }
    return out;
}

QList<QFont> FontWarmup::themeFonts(double textScale, double zoom) {
    const double s = textScale;
    QList<TextStyle> styles = {
        AppTheme::body13(s),         AppTheme::caption11(s),         AppTheme::bodyStrong13(s),   AppTheme::eyebrow11(s),
        AppTheme::label12(s),        AppTheme::title16(s),           AppTheme::title19(s),        tabularCaptionStyle(s),
        tabularSmallStyle(s),        mutedBodyTextStyle(s),          rajdhani30Regular(s),        rajdhani22RegularTight(s),
        AppTheme::metric(s),         AppTheme::headline27(s),        AppTheme::display43(s),
        AppTheme::caption11Fixed().scaled(zoom), AppTheme::body13Fixed().scaled(zoom), AppTheme::eyebrow11Fixed().scaled(zoom),
        AppTheme::title19Fixed().scaled(zoom),
    };
    const TextTheme t = AppTheme::textTheme(s);
    for (const TextStyle* each : {&t.displayLarge, &t.displayMedium, &t.displaySmall, &t.headlineLarge, &t.headlineMedium,
                                  &t.headlineSmall, &t.titleLarge, &t.titleMedium, &t.titleSmall, &t.bodyLarge, &t.bodyMedium,
                                  &t.bodySmall, &t.labelLarge, &t.labelMedium, &t.labelSmall})
        styles.append(*each);
    QList<QFont> fonts = fontsOf(styles);
    // Qt's own widgets and every size hint of a plain widget measure with the application's font.
    if (qGuiApp) {
        const QString app = engineKey(QGuiApplication::font());
        // Goes to the front, so it is loaded on the first turn, unless a theme font already has
        // the same key.
        if (std::none_of(fonts.begin(), fonts.end(), [&](const QFont& f) { return engineKey(f) == app; })) fonts.prepend(QGuiApplication::font());
    }
    return fonts;
}

FontWarmup* FontWarmup::startFor(QWidget* window, const MoreStyles& more, int perTurn) {
    const UiMetrics m = UiMetrics::of(window);
    QList<QFont> fonts = themeFonts(m.textScale(), m.zoom);
    if (more) {
        // Only the engines the theme's list does not hold already.
        QSet<QString> have;
        // The set need not grow in the loop below, since fontsOf has already dropped duplicates
        // among the extra styles.
        for (const QFont& f : fonts) have.insert(engineKey(f));
        for (const QFont& f : fontsOf(more(m.textScale(), m.zoom)))
            if (!have.contains(engineKey(f))) fonts.append(f);
    }
    auto* warmup = new FontWarmup(std::move(fonts), window);
    // Connected before start, which emits finished at once for an empty list. deleteLater waits
    // for the event loop, so the returned pointer outlives this call, but it dangles once the
    // finished warm-up has been deleted.
    connect(warmup, &FontWarmup::finished, warmup, &QObject::deleteLater);
    warmup->start(perTurn);
    return warmup;
}

FontWarmup::FontWarmup(QList<QFont> fonts, QObject* parent) : QObject(parent), m_fonts(std::move(fonts)) {}

FontWarmup::~FontWarmup() = default;

void FontWarmup::start(int perTurn) {
    // With zero fonts per turn, step would load nothing and arm its timer again without end.
    m_perTurn = std::max(1, perTurn);
    if (!m_timer) {
        m_timer = Clock::instance().createTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer.get(), &ClockTimer::timeout, this, [this] { step(); });
    }
    if (isDone()) {
        emit finished();
        return;
    }
    m_timer->start(0);
}

void FontWarmup::stop() {
    // m_next stays where it is, so a later start goes on with the first font not loaded yet.
    if (m_timer) m_timer->stop();
}

void FontWarmup::step() {
    // Five fonts at two per turn load as 2, 2 and 1, and finished follows in the third turn.
    for (int i = 0; i < m_perTurn && !isDone(); ++i) load(m_fonts.at(m_next++));
    if (isDone()) emit finished();
    else m_timer->start(0);
}

void FontWarmup::load(const QFont& font) {
    const QFontMetricsF fm(font);
    const double width = fm.horizontalAdvance(kSample);
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // Drawn where widgets draw: an image with alpha at the screen's ratio shares their glyph cache.
    QImage canvas(QSize(int(std::ceil(std::min(width, 2048.0) * dpr)) + 2, int(std::ceil(fm.height() * dpr)) + 2),
                  QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setFont(font);
    p.setPen(Qt::white);
    // drawText takes the baseline, so the ascent puts the top of the line at the image's upper
    // edge.
    p.drawText(QPointF(0, fm.ascent()), kSample);
}
