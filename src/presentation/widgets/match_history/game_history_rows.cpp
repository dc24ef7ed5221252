/*
 * Turns one match into the eight widgets of its table row and defines the small painted widgets
 * those cells use. The table's columns come from columns() and its cells from cells(), called
 * through the factories of rows() or by the row feed; the two lists share one order. heroCell
 * nests the portrait with its faction leaf, the name with its icons and the copyable id, while the
 * plain text cells go through text() and iconAndText(). Sizes are held in logical units and turned
 * into pixels through UiMetrics when a widget is measured or painted, rather than stored as
 * pixels.
 */
#include "presentation/widgets/match_history/game_history_rows.h"

#include "core/utils/clock.h"
#include "core/utils/icon_helpers.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/text_clipboard.h"
#include "presentation/widgets/custom/score_delta_tag.h"
#include "presentation/widgets/match_history/match_history_format.h"
#include "presentation/widgets/pga/pga_atoms.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/date_formats.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

namespace {
// Colour of the letter painted on the faction leaf.
constexpr unsigned kPage = 0xFF04080E;
// Backs the person icon where a portrait or a facet picture is not there to draw.
constexpr unsigned kDarkSquare = 0xFF1E293B;
// Takes the place of a hero icon whose path is missing or blank, so a portrait has an address to
// ask for in either case.
const QString kBackgroundPicture = QStringLiteral(":/images/Background Image.png");
constexpr double kPortrait = 40;

using argb::c;

// One line of text that does not wrap. The fixed vertical policy keeps it at its own height, so a
// taller slot centres it or leaves space instead of stretching it.
KitText* text(const QString& t, KitText::StyleFn style, Qt::Alignment align = Qt::AlignHCenter | Qt::AlignVCenter) {
    KitTextOptions o;
    o.wrap = false;
    o.alignment = align;
    auto* k = new KitText(t, std::move(style), o);
    k->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return k;
}

// The returned function keeps its own copy of the colour, since it is called long after this one
// has returned. Without a colour the palette's text colour stands.
KitText::StyleFn cellStyle(std::optional<QColor> colour = std::nullopt) {
    return [colour](const UiMetrics& m) {
        const TextStyle s = AppTheme::body13(m.textScale()).withColor(c(AppPalette::text));
        return colour ? s.withColor(*colour) : s;
    };
}

// An icon beside a text, centred in the cell.
QWidget* iconAndText(const QString& icon, QColor iconColour, const QString& label, KitText::StyleFn style, const QString& name) {
    // The text gets the cell's name plus "-text", so both can be found by object name. The score
    // cell relies on the layout made here being a QHBoxLayout: it reverses its direction
    // afterwards.
    auto* w = new QWidget;
    w->setObjectName(name);
    auto* l = bare_layouts::hbox(w);
    auto* i = new TintedIcon(icon, 14, iconColour);
    l->addWidget(i, 0, Qt::AlignVCenter);
    auto* t = text(label, std::move(style));
    t->setObjectName(name + QStringLiteral("-text"));
    // The gap is set from the scale callback and nowhere else, so it follows the window's scale
    // instead of staying at the pixels of the first one.
    watchUiScale(w, [l](const UiMetrics& m) { l->setSpacing(qRound(m.logical(6))); });
    l->addWidget(t, 0, Qt::AlignVCenter);
    return w;
}

// Portrait on the left, and beside it a column of two lines: the name with its icons, then the
// match id.
QWidget* heroCell(const GameAnalysisMatchModel& match) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("ga-row-hero"));
    // Ignored makes the layout disregard the width the content would like, so a long hero name
    // cannot push the slot wider. The column inside needs the same policy for the same reason.
    w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* l = bare_layouts::hbox(w);
    l->addWidget(new PortraitBlock(match.heroId(), match.isRadiant(), kPortrait), 0, Qt::AlignVCenter);
    auto* column = new QWidget;
    column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* cl = bare_layouts::vbox(column);
    auto* nameLine = new QWidget;
    auto* nl = bare_layouts::hbox(nameLine);
    auto* name = text(match.heroName(), [](const UiMetrics& m) { return AppTheme::bodyStrong13(m.textScale()); }, Qt::AlignLeft | Qt::AlignVCenter);
    name->setObjectName(QStringLiteral("ga-row-hero-name"));
    // The name keeps its width (eliding when the slot is narrower); the icons follow it.
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    nl->addWidget(name, 0);
    // A role without an icon adds no widget at all, so no spacing is left where it would stand.
    if (const std::optional<QString> role = RoleIconHelper::roleIcon(match.role())) {
        auto* icon = new LookupIcon(role, 14, LookupIcon::Fallback::none);
        icon->setObjectName(QStringLiteral("ga-row-role-icon"));
        nl->addWidget(icon, 0, Qt::AlignVCenter);
    }
    // A missing facet and an empty one are treated alike: no icon. A facet that is named but has
    // no picture still gets the person on the dark square, unlike the role icon, which has no
    // fallback.
    const QString facet = match.facet().value_or(QString());
    if (!facet.isEmpty()) {
        auto* icon = new LookupIcon(FacetIconHelper::facetIcon(facet), 14, LookupIcon::Fallback::personOnDarkSquare);
        icon->setObjectName(QStringLiteral("ga-row-facet-icon"));
        nl->addWidget(icon, 0, Qt::AlignVCenter);
    }
    // Takes the spare width at the end of the line, which keeps the icons next to the name instead
    // of spreading them over the slot.
    nl->addStretch(1);
    cl->addWidget(nameLine);
    cl->addWidget(new CopyableMatchId(match.matchId()), 0, Qt::AlignLeft);
    l->addWidget(column, 1);
    watchUiScale(w, [l, nl, cl](const UiMetrics& m) {
        // This 10 and the portrait's 40 add up to the 50 given as the left margin of the HERO
        // column in columns(); change them together.
        l->setSpacing(qRound(m.logical(10)));
        nl->setSpacing(qRound(m.logical(6)));
        cl->setSpacing(qRound(m.logical(2)));
    });
    return w;
}
}  // namespace

// --- row data ------------------------------------------------------------------------------------

namespace GameHistoryData {

// The order here must be the order in which cells() pushes its widgets: the feed pairs the two by
// index when it takes a cell's alignment from its column. The list is built on the first call and
// lives until the program ends, so the reference may be kept.
const std::vector<ColumnConfig>& columns() {
    static const std::vector<ColumnConfig> list = {
        {QStringLiteral("HERO"), 14, Qt::AlignLeft, QMarginsF(50, 0, 0, 0)},
        {QStringLiteral("RESULT"), 8, Qt::AlignHCenter, {}},
        {QStringLiteral("DURATION"), 10, Qt::AlignHCenter, {}},
        {QStringLiteral("K/D/A"), 10, Qt::AlignHCenter, {}},
        {QStringLiteral("NET WORTH"), 10, Qt::AlignHCenter, {}},
        {QStringLiteral("COACHED"), 10, Qt::AlignHCenter, {}},
        {QStringLiteral("VEXARIN SCORE"), 14, Qt::AlignHCenter, {}},
        {QStringLiteral("MATCH DATE & TIME"), 14, Qt::AlignHCenter, {}},
    };
    return list;
}

// The whole row as one sentence: hero, win or loss, score or state of the analysis, date and time.
QString rowName(const GameAnalysisMatchModel& match) {
    const QString when = formatUnixDate(match.startTime()) + QLatin1Char(' ') + formatUnixClock(match.startTime());
    // A pending or failed analysis says so in place of a score.
    const QString what = (MatchHistoryFormat::hasNoScore(match.status()) ? QStringLiteral("analysis ") : QStringLiteral("Vexarin score ")) +
                         MatchHistoryFormat::scoreText(match.status(), match.vexarinScore());
    // All four values go in with one arg() call, which replaces the markers in a single pass.
    // Chained calls would also replace a "%2" that happened to stand inside a hero name.
    return QStringLiteral("%1, %2, %3, %4. Open the analysis").arg(match.heroName(), match.isWin() ? QStringLiteral("win") : QStringLiteral("loss"), what, when);
}

// A score equal to the average counts as above it: 50 against 50 gives 0, which passes. Without an
// average the score is compared with 0, so 40 passes as well.
bool isAboveAverage(double score, std::optional<double> averageScore) { return score - averageScore.value_or(0.0) >= 0; }

// A path of nothing but white space counts as missing. The result is never empty, and
// PortraitBlock takes it as its address without a further check.
QString portraitPath(qint64 heroId) {
    const std::optional<QString> icon = HeroIconHelper::heroIconPath(heroId);
    return icon && !icon->trimmed().isEmpty() ? icon->trimmed() : kBackgroundPicture;
}

// The first parameter has no name because neither style depends on it; only the zoom matters.
QList<TextStyle> warmupStyles(double, double zoom) {
    // Both are fixed sizes under the zoom: the column titles and the letter on the leaf.
    return {AppTheme::displayStyle(600, zoom, 10, 13), AppTheme::displayStyle(700, zoom, 10, 10)};
}

// The widgets are made without a parent, so the caller owns them until it puts them into a layout,
// and must delete those it has no slot for. Each call makes a new set. A cell added, removed or
// moved here needs the same change in columns() and in kCellCount.
std::vector<QWidget*> cells(const GameAnalysisMatchModel& match, std::optional<double> averageScore) {
    std::vector<QWidget*> out;
    out.reserve(kCellCount);
    out.push_back(heroCell(match));

    auto* result = new PgaV3ResultTag(match.isWin());
    result->setObjectName(QStringLiteral("ga-row-result"));
    out.push_back(result);

    out.push_back(iconAndText(QStringLiteral(":/icons/schedule.svg"), c(AppPalette::muted), match.duration(), cellStyle(),
                              QStringLiteral("ga-row-duration")));

    auto* kda = text(match.kda(), cellStyle());
    kda->setObjectName(QStringLiteral("ga-row-kda"));
    out.push_back(kda);

    // A match whose analysis is pending or failed has no net worth from it yet: a muted dash rather
    // than a 0 that reads as a figure (a value the backend did send is shown).
    const bool noScore = MatchHistoryFormat::hasNoScore(match.status());
    // Both conditions are needed. A pending match with 0 shows the dash, a pending one with 12000
    // shows 12000, and an analysed one with 0 shows a plain 0.
    const bool noWorth = noScore && match.netWorth() == 0;
    auto* worth = text(noWorth ? QStringLiteral("\u2014") : QString::number(match.netWorth()), noWorth ? cellStyle(c(AppPalette::muted)) : cellStyle());
    worth->setObjectName(QStringLiteral("ga-row-net-worth"));
    out.push_back(worth);

    const QColor coachedTone = c(match.coached() ? AppPalette::good : AppPalette::error);
    out.push_back(iconAndText(match.coached() ? QStringLiteral(":/icons/thumb-up.svg") : QStringLiteral(":/icons/thumb-down.svg"), coachedTone,
                              match.coached() ? QStringLiteral("Yes") : QStringLiteral("No"), cellStyle(coachedTone),
                              QStringLiteral("ga-row-coached")));

    // A match whose analysis is pending or failed has no score yet: it shows its state, muted and
    // without a trend, instead of a 0 graded against the average.
    const bool above = isAboveAverage(match.vexarinScore(), averageScore);
    // The state is tested before the comparison: a pending match with score 0 and no average would
    // pass as above average and turn up in the good colour.
    const QColor scoreTone = noScore ? c(AppPalette::muted) : c(above ? AppPalette::good : AppPalette::error);
    // Follows the same order as the colour, so icon and tone cannot disagree.
    const QString trend = noScore ? QStringLiteral(":/icons/schedule.svg")
                                  : above ? QStringLiteral(":/icons/trending-up.svg") : QStringLiteral(":/icons/trending-down.svg");
    QWidget* score = iconAndText(trend, scoreTone, MatchHistoryFormat::scoreText(match.status(), match.vexarinScore()), cellStyle(scoreTone),
                                 QStringLiteral("ga-row-score"));
    // The text comes first, the trend icon after it.
    if (auto* l = qobject_cast<QHBoxLayout*>(score->layout())) l->setDirection(QBoxLayout::RightToLeft);
    out.push_back(score);

    auto* when = new QWidget;
    when->setObjectName(QStringLiteral("ga-row-date"));
    // Date above, clock time below it in the muted tone; both come from the same start time.
    auto* wl = bare_layouts::vbox(when);
    auto* date = text(formatUnixDate(match.startTime()), cellStyle());
    date->setObjectName(QStringLiteral("ga-row-date-text"));
    auto* clock = text(formatUnixClock(match.startTime()), cellStyle(c(AppPalette::muted)));
    clock->setObjectName(QStringLiteral("ga-row-clock-text"));
    wl->addWidget(date);
    wl->addWidget(clock);
    out.push_back(when);
    return out;
}

// Each factory holds its own copy of the match and the average, so it may run after the list
// passed in is gone. No widget is made until a factory is called, and there is no waiting here:
// the cells come whole.
std::vector<TableRowCells> rows(const std::vector<GameAnalysisMatchModel>& matches, std::optional<double> averageScore) {
    std::vector<TableRowCells> out;
    out.reserve(matches.size());
    for (const GameAnalysisMatchModel& m : matches) out.push_back([m, averageScore] { return cells(m, averageScore); });
    return out;
}

}  // namespace GameHistoryData

// --- copyable id ---------------------------------------------------------------------------------

CopyableMatchId::CopyableMatchId(QString matchId, QWidget* parent) : QWidget(parent), m_matchId(std::move(matchId)) {
    setObjectName(QStringLiteral("ga-copyable-match-id"));
    setCursor(Qt::PointingHandCursor);
    // Maximum lets the id shrink below its hint but not grow past it, so the hover background and
    // the clickable area end near the icon instead of filling the column.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // The id is painted by hand and not held in a label, so this name is what assistive tools have
    // to read out.
    setAccessibleName(QStringLiteral("Copy match id ") + m_matchId);
    setFocusPolicy(Qt::StrongFocus);
    focus_ring::setShape(this, {}, 2);
    // Its width is its text's at the window's scale: a row built before it joins the window is
    // measured with other metrics, and the layout keeps that measure unless told it changed.
    watchUiScale(this, [this](const UiMetrics&) { updateGeometry(); });
}

// A copy made shortly before may have left the timer running; it is stopped before the members it
// would touch go away.
CopyableMatchId::~CopyableMatchId() {
    if (m_reset) m_reset->stop();
}

// Shared by the mouse and the keyboard. The copied flag switches paintEvent to the check icon and
// the good colour until the timer clears it.
void CopyableMatchId::handleCopy() {
    TextClipboard::setText(m_matchId);
    m_copied = true;
    // A second copy starts the 1400 ms again.
    if (!m_reset) {
        // Made on the first copy and then reused, so the timeout is connected once and not again
        // with every copy. It comes from Clock, as a timer of the application's own clock.
        m_reset = Clock::instance().createTimer(this);
        m_reset->setSingleShot(true);
        connect(m_reset.get(), &ClockTimer::timeout, this, [this] {
            m_copied = false;
            update();
        });
    }
    // With a first copy at 0 ms and a second at 1000 ms, the check stays until 2400 ms instead of
    // going out at 1400.
    m_reset->stop();
    m_reset->start(kCopiedMs);
    update();
}

// The 24 added to the text cover the insets, the gap and the 12 wide icon that paintEvent lays
// out. At scale 1 a text of 60 asks for 84: the text box is then 64 wide, and the icon runs from
// 66 to 78. Rounding up keeps a fraction of a pixel from cutting the text short.
QSize CopyableMatchId::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const TextStyle s = tabularCaptionStyle(m.textScale());
    const double w = kitTextWidth(m_matchId, s) + m.logical(4 + 12 + 4 + 4);
    return QSize(qCeil(w), qCeil(s.lineHeightPx() + m.logical(2)));
}

// The smaller of the two widths, so that a very short id does not get a minimum above its own
// hint.
QSize CopyableMatchId::minimumSizeHint() const {
    const QSize s = sizeHint();
    return QSize(std::min(s.width(), qRound(UiMetrics::of(this).logical(40))), s.height());
}

void CopyableMatchId::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovered) {
        p.setPen(Qt::NoPen);
        // The first byte is the alpha, 15 of 255, a faint white veil. fromRgba is needed here, as
        // fromRgb would drop the alpha and paint solid white.
        p.setBrush(QColor::fromRgba(0x0FFFFFFF));
        p.drawRoundedRect(QRectF(rect()), m.logical(2), m.logical(2));
    }
    const QColor tone = m_copied ? c(AppPalette::good) : c(AppPalette::muted);
    const double icon = m.logical(12);
    // What is left after the icon and 8 for the insets and the gap. However narrow the widget
    // gets, the icon then ends at least 2 before the right edge: at width 40 the text has 20 and
    // the icon runs from 26 to 38.
    const QRectF textBox(m.logical(2), 0, width() - icon - m.logical(8), height());
    KitTextOptions o;
    o.wrap = false;
    o.alignment = Qt::AlignLeft | Qt::AlignVCenter;
    const KitTextLayout laid = drawKitText(p, textBox, m_matchId, tabularCaptionStyle(m.textScale()).withColor(tone), o);
    // The icon follows the text as drawn, not the right edge, and the cap keeps it in place if the
    // text measures wider than its box.
    const double x = textBox.left() + std::min(laid.width, textBox.width()) + m.logical(4);
    IconCache::instance().paint(p, m_copied ? QStringLiteral(":/icons/callout/check.svg") : QStringLiteral(":/icons/perf-copy.svg"),
                                QRectF(x, (height() - icon) / 2, icon, icon), tone);
}

// Only notes the press; the copy itself waits for the release.
void CopyableMatchId::mousePressEvent(QMouseEvent* e) {
    // Taken here, so the row under the id never sees the click.
    if (e->button() == Qt::LeftButton) m_pressed = true;
    e->accept();
}

void CopyableMatchId::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    // The flag is read and cleared in one go, so one press gives at most one copy. Another
    // button's release returns before that and leaves a held left press valid.
    if (e->button() != Qt::LeftButton || !std::exchange(m_pressed, false)) return;
    // Letting go outside the id cancels the copy, as with an ordinary button.
    if (rect().contains(e->position().toPoint())) handleCopy();
}

void CopyableMatchId::keyPressEvent(QKeyEvent* e) {
    if (focus_order::isPressKey(e)) return handleCopy();
    // The arrows and the rest go on to the row.
    QWidget::keyPressEvent(e);
}

void CopyableMatchId::enterEvent(QEnterEvent*) {
    m_hovered = true;
    update();
}

void CopyableMatchId::leaveEvent(QEvent*) {
    m_hovered = false;
    update();
}

// --- faction leaf --------------------------------------------------------------------------------

FactionLeaf::FactionLeaf(bool isRadiant, QWidget* parent) : QWidget(parent), m_radiant(isRadiant) {
    setObjectName(QStringLiteral("ga-faction-leaf"));
    setAccessibleName(isRadiant ? QStringLiteral("Radiant") : QStringLiteral("Dire"));
    // The leaf lies on top of the portrait; clicks on it pass through to what is beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Goes with leafPath(): the faction picks both the picture and the colour it is painted in.
QColor FactionLeaf::tint() const { return c(m_radiant ? AppPalette::good : AppPalette::error); }

QString FactionLeaf::leafPath() const { return m_radiant ? QStringLiteral(":/icons/leaf.svg") : QStringLiteral(":/icons/red_leaf.svg"); }

QSize FactionLeaf::sizeHint() const {
    const int s = qRound(UiMetrics::of(this).logical(kSize));
    return QSize(s, s);
}

void FactionLeaf::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    IconCache::instance().paint(p, leafPath(), box, tint());
    // The letter sits a little left of and above the centre, where the leaf is widest.
    QFont f = AppTheme::displayStyle(700, 1.0, 10, 10).font();
    // The font is taken at zoom 1 and sized here from the widget's own scale. At least 1, because
    // Qt rejects a pixel size of 0.
    f.setPixelSize(std::max(1, qRound(m.logical(10))));
    p.setFont(f);
    p.setPen(c(kPage));
    p.drawText(box.translated(-m.logical(0.5), -m.logical(1)), Qt::AlignCenter, letter());
}

// --- lookup icon ---------------------------------------------------------------------------------

LookupIcon::LookupIcon(std::optional<QString> assetPath, double size, Fallback fallback, QWidget* parent)
    : QWidget(parent), m_size(size), m_fallback(fallback), m_address(assetPath.value_or(QString()).trimmed()) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Asked for already here, since the test below needs to know whether the picture was found. A
    // picture that cannot be read at once does not hide the icon: its place stays reserved while
    // it may still arrive.
    m_picture.show(this, m_address, box());
    // Without a fallback there is nothing to hold the place of a picture that is not there.
    if (fallback == Fallback::none && (m_address.isEmpty() || (PictureSource::instance().readsAtOnce(m_address) && !m_picture.hasPicture()))) hide();
}

// The hinted size serves as the box until the widget has been laid out; paintEvent then passes the
// real one.
QSizeF LookupIcon::box() const { return QSizeF(sizeHint()); }

QSize LookupIcon::sizeHint() const {
    const int s = qRound(UiMetrics::of(this).logical(m_size));
    return QSize(s, s);
}

void LookupIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r(rect());
    // Asked again on each paint because the widget's size may differ from the hint used in the
    // constructor.
    m_picture.show(this, m_address, r.size());
    if (const QPixmap pm = m_picture.pixmap(); !pm.isNull()) {
        // Fitted whole and centred, not stretched: a 20 x 10 picture in a 14 x 14 box becomes 14 x
        // 7, with 3.5 free above and below.
        const QSizeF s = QSizeF(pm.size()).scaled(r.size(), Qt::KeepAspectRatio);
        p.drawPixmap(QRectF(r.center() - QPointF(s.width() / 2, s.height() / 2), s), pm, QRectF(pm.rect()));
        return;
    }
    if (m_fallback == Fallback::none) return;
    if (m_fallback == Fallback::personOnDarkSquare) {
        p.fillRect(r, c(kDarkSquare));
        // In a box of 14 the person is 8.4 wide, which leaves the dark square visible around it.
        const double is = r.width() * 0.6;
        IconCache::instance().paint(p, QStringLiteral(":/icons/person.svg"), QRectF(r.center() - QPointF(is / 2, is / 2), QSizeF(is, is)),
                                    c(AppPalette::mutedBody));
        return;
    }
    // The remaining fallback: the person fills the whole box, with no square behind it.
    IconCache::instance().paint(p, QStringLiteral(":/icons/person.svg"), r, c(AppPalette::dim));
}

// --- tinted icon ---------------------------------------------------------------------------------

TintedIcon::TintedIcon(QString resource, double size, QColor colour, QWidget* parent)
    : QWidget(parent), m_resource(std::move(resource)), m_size(size), m_colour(colour) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A repaint is enough: the size is set in the constructor and does not depend on the picture, so
// the layout need not hear of it.
void TintedIcon::set(QString resource, QColor colour) {
    m_resource = std::move(resource);
    m_colour = colour;
    update();
}

QSize TintedIcon::sizeHint() const {
    const int s = qRound(UiMetrics::of(this).logical(m_size));
    return QSize(s, s);
}

void TintedIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    IconCache::instance().paint(p, m_resource, QRectF(rect()), m_colour);
}

// --- portrait block ------------------------------------------------------------------------------

PortraitBlock::PortraitBlock(qint64 heroId, bool isRadiant, double size, QWidget* parent)
    : QWidget(parent), m_size(size), m_address(GameHistoryData::portraitPath(heroId)) {
    setObjectName(QStringLiteral("ga-portrait-block"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A child of the block, so it is deleted with it. It gets its place in resizeEvent, not from a
    // layout.
    m_leaf = new FactionLeaf(isRadiant, this);
    ask();
}

void PortraitBlock::ask() {
    // Before its first layout a widget reports a default size of Qt's that has nothing to do with
    // the portrait, so the hint is used until a real size has been set.
    const QSizeF box = testAttribute(Qt::WA_Resized) && !size().isEmpty() ? QSizeF(size()) : QSizeF(sizeHint());
    m_picture.show(this, m_address, box, QPointF(0, -0.6));
}

QSize PortraitBlock::sizeHint() const {
    const int s = qRound(UiMetrics::of(this).logical(m_size));
    return QSize(s, s);
}

void PortraitBlock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r(rect());
    // A move to a screen of another pixel ratio asks again; otherwise nothing new.
    ask();
    // Until there is a picture to paint, the dark square with a person stands in; at a width of 40
    // the person is 18 wide.
    if (m_picture.paint(p, r)) return;
    p.fillRect(r, c(kDarkSquare));
    const double is = r.width() * 0.45;
    IconCache::instance().paint(p, QStringLiteral(":/icons/person.svg"), QRectF(r.center() - QPointF(is / 2, is / 2), QSizeF(is, is)),
                                c(AppPalette::mutedBody));
}

// Keeps the leaf in the top left corner at its own scaled size, whatever the portrait's, and asks
// for the picture again because the box it has to fill has changed.
void PortraitBlock::resizeEvent(QResizeEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const int leaf = qRound(m.logical(FactionLeaf::kSize));
    m_leaf->setGeometry(0, 0, leaf, leaf);
    m_leaf->raise();
    ask();
}
