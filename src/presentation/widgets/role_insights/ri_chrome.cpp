#include "presentation/widgets/role_insights/ri_chrome.h"

#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/role_insights/ri_glyphs.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QResizeEvent>
#include <QTextLayout>
#include <cmath>
#include <vector>

namespace {
constexpr unsigned kAccent = 0xFF3D8BFF;
constexpr unsigned kPanel = 0xFF0A111B;
constexpr double kHeadingGap = 6.0;
using argb::c;

TextStyle eyebrowStyle(double scale) { return AppTheme::eyebrow11(scale).withColor(c(kAccent)); }
TextStyle titleStyle(double scale, QColor color = c(AppPalette::text)) {
    return AppTheme::displayStyle(700, scale, RiSectionHeading::kTitleSize, 36.0, color);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Section heading

RiSectionHeading::RiSectionHeading(QString eyebrow, QString titleStart, QString titleEnd, QWidget* parent)
    : QWidget(parent), m_eyebrow(std::move(eyebrow)), m_titleStart(std::move(titleStart)), m_titleEnd(std::move(titleEnd)) {
    setObjectName(QStringLiteral("ri-section-heading"));
    kit_a11y::setPaintedText(this, shownEyebrow() + QLatin1Char(' ') + shownTitle(), kit_a11y::Painted::heading);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString RiSectionHeading::shownTitle() const { return (m_titleStart + m_titleEnd).toUpper(); }

QSize RiSectionHeading::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const double s = m.textScale();
    const double w = std::max(kitTextWidth(shownEyebrow(), eyebrowStyle(s)), kitTextWidth(shownTitle(), titleStyle(s)));
    return QSize(int(std::ceil(w)), heightForWidth(int(std::ceil(w))));
}

QSize RiSectionHeading::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

int RiSectionHeading::heightForWidth(int) const {
    const UiMetrics m = UiMetrics::of(this);
    const double s = m.textScale();
    return int(std::ceil(eyebrowStyle(s).lineHeightPx() + m.logical(kHeadingGap) + titleStyle(s).lineHeightPx()));
}

void RiSectionHeading::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const double s = m.textScale();
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const TextStyle eb = eyebrowStyle(s);
    KitTextOptions one;
    one.wrap = false;
    drawKitText(p, QRectF(0, 0, width(), eb.lineHeightPx()), shownEyebrow(), eb, one);
    // The title on one line: its start in the display colour, its end in the accent.
    const double top = eb.lineHeightPx() + m.logical(kHeadingGap);
    const TextStyle lead = titleStyle(s);
    const TextStyle accent = titleStyle(s, c(kAccent));
    const QString start = m_titleStart.toUpper();
    const double startW = kitTextWidth(start, lead);
    drawKitText(p, QRectF(0, top, startW + 1.0, lead.lineHeightPx()), start, lead, one);
    drawKitText(p, QRectF(startW, top, std::max(0.0, width() - startW), accent.lineHeightPx()), m_titleEnd.toUpper(), accent, one);
}

// ---------------------------------------------------------------------------------------------
// Unavailable notice

RoleInsightsUnavailable::RoleInsightsUnavailable(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("role-insights-unavailable"));
    auto* l = bare_layouts::vbox(this);
    m_heading = new RiSectionHeading(kEyebrow, kTitleStart, kTitleEnd, this);
    l->addWidget(m_heading);
    auto* gap = new PerfSkin::PerfGap(14.0, Qt::Vertical, this);
    l->addWidget(gap);
    m_text = new KitText(kText, KitText::scaled(AppTheme::body13), KitTextOptions{}, this);
    m_text->setObjectName(QStringLiteral("role-insights-unavailable-text"));
    l->addWidget(m_text);
    watchUiScale(this, [l](const UiMetrics& m) { l->setContentsMargins(m.pxMargins(24, 24)); });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void RoleInsightsUnavailable::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c(kPanel));
    p.drawRoundedRect(QRectF(rect()), 2.0, 2.0);
}

// ---------------------------------------------------------------------------------------------
// Tab padlock

namespace {
std::optional<bool> g_emojiOverride;
std::optional<QStringList> g_familiesOverride;

// A face of `family` that answers only with its own glyphs: a character it lacks is not drawn from
// some other font (which may hold only a fragment of it, or another picture altogether).
QFont ownGlyphsOnly(const QString& family) {
    QFont f(family);
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

std::optional<QString> firstFamilyWithPadlock(const QStringList& families) {
    for (const QString& family : families)
        if (QRawFont::fromFont(ownGlyphsOnly(family)).supportsCharacter(RiTabLockMark::kPadlock)) return family;
    return std::nullopt;
}

QString padlockText() {
    const char32_t cp = RiTabLockMark::kPadlock;
    return QString::fromUcs4(&cp, 1);
}

// The installed face that holds the padlock, as the font matcher finds it: it reads each face's
// character table from its cache and opens only a face that has the glyph. Asking every installed
// family in turn opened and kept each one tried (half a dozen system faces mapped for one glyph,
// while the profile first shows). The matcher's pick is checked as a face on its own; only when it
// has none is every family asked.
std::optional<QString> installedFamilyWithPadlock() {
    QTextLayout layout(padlockText(), QFont());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QString family = run.rawFont().familyName();
        if (!family.isEmpty() && firstFamilyWithPadlock({family})) return family;
    }
    return firstFamilyWithPadlock(QFontDatabase::families());
}
}  // namespace

std::optional<QString> RiTabLockMark::padlockFamily() {
    if (g_familiesOverride) return firstFamilyWithPadlock(*g_familiesOverride);
    static const std::optional<QString> installed = installedFamilyWithPadlock();
    return installed;
}

void RiTabLockMark::overridePadlockFamilies(std::optional<QStringList> families) { g_familiesOverride = std::move(families); }

QFont RiTabLockMark::drawingFont() const {
    const std::optional<QString> family = padlockFamily();
    QFont f = family ? ownGlyphsOnly(*family) : QFont();
    f.setPixelSize(std::max(1, int(std::lround(kTextSize * UiMetrics::of(this).textScale()))));
    return f;
}

RiTabLockMark::RiTabLockMark(bool dark, QWidget* parent) : QWidget(parent), m_dark(dark) {
    setObjectName(QStringLiteral("role-tab-lock"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool RiTabLockMark::emojiAvailable() { return g_emojiOverride ? *g_emojiOverride : padlockFamily().has_value(); }

void RiTabLockMark::overrideEmojiAvailable(std::optional<bool> available) { g_emojiOverride = available; }

bool RiTabLockMark::usesEmoji() const { return emojiAvailable(); }

QColor RiTabLockMark::color() const { return m_dark ? c(PerfSkin::PerfColors::onAccent) : c(PerfSkin::PerfColors::eyebrow); }

QSize RiTabLockMark::sizeHint() const {
    const double z = UiMetrics::of(this).textScale();
    if (usesEmoji()) {
        const QFontMetricsF fm(drawingFont());
        const int side = int(std::ceil(kTextSize * z));
        return QSize(std::max(side, int(std::ceil(fm.horizontalAdvance(padlockText())))), std::max(side, int(std::ceil(fm.height()))));
    }
    const int s = int(std::ceil(kTextSize * z));
    return QSize(s, s);
}

namespace {
// The glyph of a colour face is a large bitmap the font engine decodes and scales down on every draw; the
// marks of one look share one picture of it, drawn again only when the face, size, colour or box
// changes.
struct PadlockPicture {
    QString family;
    int pixelSize = 0;
    QRgb color = 0;
    QSize size;
    qreal dpr = 0.0;
    QImage image;
};

const QImage& padlockPicture(const QFont& font, const QColor& color, QSize size, qreal dpr) {
    static std::vector<PadlockPicture> pictures;
    for (const PadlockPicture& pic : pictures)
        if (pic.family == font.family() && pic.pixelSize == font.pixelSize() && pic.color == color.rgba() && pic.size == size && pic.dpr == dpr)
            return pic.image;
    // Only a handful of looks exist (selected or not, at the current scale): the oldest goes.
    if (pictures.size() >= 8) pictures.erase(pictures.begin());
    PadlockPicture pic{font.family(), font.pixelSize(), color.rgba(), size, dpr,
                       QImage((QSizeF(size) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied)};
    pic.image.setDevicePixelRatio(dpr);
    pic.image.fill(Qt::transparent);
    {
        QPainter p(&pic.image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, padlockText());
        // A colour face paints its own colours whatever the pen says: only the glyph's shape is
        // kept, filled with the mark's one colour, so it reads dark on a selected chip, dim elsewhere.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRect(QPoint(0, 0), size), color);
    }
    pictures.push_back(std::move(pic));
    return pictures.back().image;
}
}  // namespace

void RiTabLockMark::paintEvent(QPaintEvent*) {
    const double z = UiMetrics::of(this).textScale();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (usesEmoji()) {
        p.drawImage(0, 0, padlockPicture(drawingFont(), color(), size(), devicePixelRatioF()));
        return;
    }
    // The stroked padlock in a box of the type's size, centred.
    const double s = kTextSize * z;
    p.translate((width() - s) / 2.0, (height() - s) / 2.0);
    LockPainter{}.paint(p, QSizeF(s, s), color());
}

// ---------------------------------------------------------------------------------------------
// Role tab

namespace {
// `mark` is the padlock the tab shows now, kept when it still fits: a widget shown anew costs Qt a
// round trip to the X server for the pointer's place, and the panel sets its tabs on every rebuild.
PerfSkin::PerfChipConfig chipConfigFor(const RoleTabConfig& t, QWidget* mark = nullptr) {
    PerfSkin::PerfChipConfig cfg;
    cfg.label = t.label;
    cfg.selected = t.selected;
    cfg.onTap = t.onTap;
    cfg.muted = t.locked;
    cfg.height = RoleTab::kHeight;
    cfg.direction = t.direction;
    cfg.slot = t.slot;
    cfg.trailing = t.locked ? (mark ? mark : new RiTabLockMark(t.selected)) : nullptr;
    cfg.key = t.key;
    // The padlock is painted: a reader hears the lock in the name.
    if (t.locked) cfg.accessibleName = t.label + QStringLiteral(", locked");
    return cfg;
}
}  // namespace

RoleTab::RoleTab(RoleTabConfig config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    // The identity key goes on the chip, the part a test or the tour looks up.
    setObjectName(QStringLiteral("role-tab"));
    m_chip = new PerfSkin::PerfChip(chipConfigFor(m_config), this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void RoleTab::setTabConfig(RoleTabConfig config) {
    // The padlock is drawn for the tab's selection: a lock that stays, in the same selection, stays.
    const bool sameMark = m_config.locked && config.locked && m_config.selected == config.selected;
    m_config = std::move(config);
    m_chip->setChipConfig(chipConfigFor(m_config, sameMark ? m_chip->chipConfig().trailing : nullptr));
    updateGeometry();
}

RiTabLockMark* RoleTab::lockMark() const {
    // The chip's present trailing widget: a replaced one may still wait for its deletion.
    return m_config.locked ? qobject_cast<RiTabLockMark*>(m_chip->chipConfig().trailing) : nullptr;
}

QSize RoleTab::sizeHint() const { return m_chip->sizeHint(); }

void RoleTab::resizeEvent(QResizeEvent*) { m_chip->setGeometry(rect()); }
