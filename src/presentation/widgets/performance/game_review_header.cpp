/*
 * Shows a player's averages as a band of six tiles with a most-played line below, next to or above
 * an overall score card. The texts are fixed in the constructor from the config; after that only
 * geometry changes, and relayout places every part by hand on resize, show and style change.
 * heightForWidth predicts the height that relayout then fills, so both draw on the same helpers
 * for tile height, line height, band width and the choice of one or two rows. A change in one of
 * the two needs its match in the other. A separate pair of functions turns the raw improvement
 * figure into badge text and a direction.
 */
#include "presentation/widgets/performance/game_review_header.h"

#include "ui/theme/number_formats.h"
#include "data/models/player_stats/player_stats_models.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/widgets/common/kit_text.h"
#include "ui/pictures/hero_cover.h"
#include "presentation/widgets/performance/overall_score_card.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/responsive_util.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QLocale>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <cmath>

using namespace PerfSkin;
using PerfColors::c;

// ---- badge ----------------------------------------------------------------------------------------

std::optional<bool> ScoreImprovementBadge::deltaUp() const {
    switch (direction) {
    // Up and down map to a value and none falls through to an empty optional, so "no direction"
    // stays distinct from "down".
    case ScoreBadgeDirection::up: return true;
    case ScoreBadgeDirection::down: return false;
    case ScoreBadgeDirection::none: break;
    }
    return std::nullopt;
}

// An empty badge, with no text and no direction, is the answer for missing stats, hidden metrics,
// an unreadable figure and an exact zero. Hidden is tested before the figure is looked at, so a
// valid percentage does not get past it.
ScoreImprovementBadge scoreImprovementBadge(const PlayerStatsResponseModel* stats) {
    if (!stats) return {};
    const VexarinMetricsModel& metrics = stats->vexarinMetrics();
    if (metrics.hidden()) return {};
    const Json& raw = metrics.vexarinImprovementPercentage();
    double v = 0.0;
    // The figure may arrive as a JSON number or as text; any other type, null included, leaves 0
    // and so ends in an empty badge.
    if (raw.is_number()) v = raw.get<double>();
    else if (raw.is_string()) {
        bool ok = false;
        v = QString::fromStdString(raw.get<std::string>()).trimmed().toDouble(&ok);
        if (!ok) v = 0.0;
    }
    if (!std::isfinite(v) || v == 0.0) return {};
    ScoreImprovementBadge b;
    // The sign is dropped here and survives only as the direction: -4.26 becomes the text "4.3%"
    // with direction down, and 0.04 becomes "0.0%" with none.
    b.magnitude = std::fabs(v);
    const QString shown = QString::number(b.magnitude, 'f', 1);
    b.text = shown + QLatin1Char('%');
    // The direction follows the figure the player reads: a change that shows as 0.0 % is noise,
    // and an arrow on it would tell a gain or a loss that the figure does not.
    if (shown.toDouble() == 0.0) return b;
    b.direction = v > 0 ? ScoreBadgeDirection::up : ScoreBadgeDirection::down;
    return b;
}

ScoreImprovementBadge scoreImprovementBadge(const PerformanceProvider& provider) {
    const auto& stats = provider.stats();
    // The pointer leads into the provider's own optional and is used only during the call; the
    // badge returned holds its own text.
    return scoreImprovementBadge(stats ? &*stats : nullptr);
}

// ---- tiles ----------------------------------------------------------------------------------------

namespace {
constexpr double kTilePadH = 16.0;
constexpr double kTilePadV = 14.0;
constexpr double kTileGap = 4.0;
constexpr double kLinePadH = 16.0;
constexpr double kLinePadV = 12.0;
constexpr double kPortrait = 24.0;

// Padding and gap come to 14 * 2 + 4 = 32 before scaling, plus one line of each text style.
// GameReviewTile::resizeEvent stacks the same title, gap and value, so a change to the stack
// belongs in both places.
double tileHeight(const UiMetrics& m) {
    return m.logical(kTilePadV) * 2 + AppTheme::eyebrow11(m.textScale()).lineHeightPx() + m.logical(kTileGap) + AppTheme::metric(m.textScale()).lineHeightPx();
}

double lineHeight(const UiMetrics& m) { return m.logical(kLinePadV) * 2 + AppTheme::title19(m.textScale()).lineHeightPx(); }
}  // namespace

// The value of a tile: one line, never wrapped. The KDA value is drawn as three numbers with muted
// separators when it has exactly three parts, and scaled down (never up) to fit its width.
class GameReviewValue : public QWidget {
public:
    GameReviewValue(QString text, bool kda, QWidget* parent) : QWidget(parent), m_text(std::move(text)), m_kda(kda) {
        setObjectName(kda ? QStringLiteral("ga-header-kda") : QStringLiteral("ga-header-value"));
        // The text is painted rather than held in a label, so the accessible name is what carries
        // it to a screen reader.
        setAccessibleName(m_text);
        // Split once here, since the text does not change afterwards. A value without exactly
        // three parts, such as the dash for missing stats, leaves m_parts empty.
        if (m_kda) m_parts = GameReviewHeader::kdaParts(m_text);
    }
    QString text() const { return m_text; }
protected:
    void paintEvent(QPaintEvent*) override {
        const UiMetrics m = UiMetrics::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        TextStyle s = AppTheme::metric(m.textScale());
        if (!m_kda) {
            drawKitText(p, rect(), m_text, s, KitTextOptions::oneLine());
            return;
        }
        const TextStyle sep = s.withColor(c(PerfColors::eyebrow));
        const QString slash = QStringLiteral("/");
        // The runs point at the local styles s and sep, which therefore have to outlive the list.
        // "7/3/11" becomes five runs: 7, slash, 3, slash, 11.
        std::vector<std::pair<QString, const TextStyle*>> runs;
        if (m_parts) {
            for (size_t i = 0; i < m_parts->size(); ++i) {
                if (i) runs.push_back({slash, &sep});
                runs.push_back({(*m_parts)[i], &s});
            }
        } else {
            runs.push_back({m_text, &s});
        }
        double natural = 0;
        for (const auto& r : runs) natural += kitTextWidth(r.first, *r.second);
        // A natural width of 150 in a widget 120 wide gives 0.8, so a font size of 24 is drawn at
        // 19.2. Text that already fits keeps factor 1.
        const double fit = natural > width() && natural > 0 ? width() / natural : 1.0;
        double x = 0;
        KitTextOptions o = KitTextOptions::oneLine();
        o.overflowVisible = true;
        for (const auto& r : runs) {
            const TextStyle st = r.second->withFontSize(r.second->fontSize * fit);
            // Measured again at the fitted size, so each run begins where the previous one really
            // ends. The extra pixel below and the visible overflow keep rounding from cutting a
            // run.
            const double w = kitTextWidth(r.first, st);
            drawKitText(p, QRectF(x, 0, w + 1, height()), r.first, st, o);
            x += w;
        }
    }
private:
    QString m_text;
    bool m_kda;
    std::optional<std::vector<QString>> m_parts;
};

class GameReviewTile : public QWidget {
public:
    GameReviewTile(const QString& title, const QString& value, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("ga-header-tile-") + title);
        m_title = new KitText(title.toUpper(), KitText::scaled(AppTheme::eyebrow11), KitTextOptions::oneLine(), this);
        m_title->setObjectName(QStringLiteral("ga-header-tile-title"));
        // An exact match with the title in tileTitles, case included, switches on the three-number
        // drawing; renaming the title there alone would turn it off.
        m_value = new GameReviewValue(value, title == QStringLiteral("avg KDA"), this);
    }
    GameReviewValue* value() const { return m_value; }
protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // Centred vertically, left-aligned.
        const UiMetrics m = UiMetrics::of(this);
        const double th = AppTheme::eyebrow11(m.textScale()).lineHeightPx();
        const double vh = AppTheme::metric(m.textScale()).lineHeightPx();
        const double block = th + m.logical(kTileGap) + vh;
        const double x = m.logical(kTilePadH);
        // A tile narrower than its two paddings gets width 0 instead of a negative one.
        const double w = std::max(0.0, width() - 2 * x);
        const double y = (height() - block) / 2;
        // toAlignedRect rounds outward to whole pixels, so fractional edges do not shave the text.
        m_title->setGeometry(QRectF(x, y, w, th).toAlignedRect());
        m_value->setGeometry(QRectF(x, y + th + m.logical(kTileGap), w, vh).toAlignedRect());
    }
private:
    KitText* m_title;
    GameReviewValue* m_value;
};

// A small square with the hero's picture (cut to cover it, the face in view), plain dark until it
// arrives and without one.
class GameReviewPortrait : public QWidget {
public:
    // An id of 0 or less gives an empty address; the header passes 0 when there are no stats.
    GameReviewPortrait(qint64 heroId, QWidget* parent) : QWidget(parent), m_address(heroId > 0 ? heroPictureAddress(heroId) : QString()) {
        setObjectName(QStringLiteral("ga-header-hero-portrait"));
    }
    QString address() const { return m_address; }
    bool hasPicture() const { return m_picture.hasPicture(); }
protected:
    void resizeEvent(QResizeEvent*) override { m_picture.show(this, m_address, size(), QPointF(0, -0.6)); }
    void paintEvent(QPaintEvent*) override {
        // A move to a screen of another pixel ratio asks again; otherwise nothing new.
        m_picture.show(this, m_address, size(), QPointF(0, -0.6));
        QPainter p(this);
        p.fillRect(rect(), c(AppPalette::scaffold));
        m_picture.paint(p, QRectF(rect()));
    }
private:
    QString m_address;
    HeroCover m_picture;
};

class GameReviewMostPlayed : public QWidget {
public:
    GameReviewMostPlayed(const QString& role, const QString& hero, qint64 heroId, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("ga-header-most-played"));
        m_label = new KitText(QStringLiteral("MOST PLAYED"), KitText::scaled(AppTheme::eyebrow11), KitTextOptions::oneLine(), this);
        m_label->setObjectName(QStringLiteral("ga-header-most-played-label"));
        m_role = new KitText(capitalizeFirst(role), KitText::scaled(AppTheme::title19), KitTextOptions::oneLine(), this);
        m_role->setObjectName(QStringLiteral("ga-header-most-played-role"));
        // The style is a function rather than KitText::scaled because the muted colour has to be
        // put on again each time the style is made for a scale.
        m_dot = new KitText(QStringLiteral("\u00B7"), [](const UiMetrics& m) { return AppTheme::title19(m.textScale()).withColor(c(PerfColors::eyebrow)); },
                            KitTextOptions::oneLine(Qt::AlignCenter), this);
        m_dot->setObjectName(QStringLiteral("ga-header-most-played-separator"));
        m_portrait = new GameReviewPortrait(heroId, this);
        m_hero = new KitText(capitalizeFirst(hero), KitText::scaled(AppTheme::title19), KitTextOptions::oneLine(), this);
        m_hero->setObjectName(QStringLiteral("ga-header-most-played-hero"));
    }
protected:
    // Places the parts from left to right with x as the running edge: label, role, dot, portrait,
    // hero. Only role and hero give way when space is short; the other widths are taken first.
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        const UiMetrics m = UiMetrics::of(this);
        const double h = height();
        double x = m.logical(kLinePadH);
        const double right = width() - m.logical(kLinePadH);
        const double gap = m.logical(12);
        // Rounded up with a pixel to spare, so the text is not shortened through rounding.
        const double labelW = std::ceil(kitTextWidth(m_label->text(), m_label->currentStyle())) + 1;
        const double lh = AppTheme::eyebrow11(m.textScale()).lineHeightPx();
        m_label->setGeometry(QRectF(x, (h - lh) / 2, labelW, lh).toAlignedRect());
        x += labelW + gap;
        const double th = AppTheme::title19(m.textScale()).lineHeightPx();
        // The extra 12 is the dot's breathing space; as the dot is centred, about half of it falls
        // on each side.
        const double dotW = std::ceil(kitTextWidth(m_dot->text(), m_dot->currentStyle())) + m.logical(12);
        const double ps = m.logical(kPortrait);
        const double fixed = dotW + ps + m.logical(8);
        // What is left for the two names after the dot, the portrait and the gap of 8 behind it; 0
        // when those already fill the line.
        const double room = std::max(0.0, right - x - fixed);
        // Role and name share what is left, each taking no more than it needs when the other is short.
        const double roleNeed = std::ceil(kitTextWidth(m_role->text(), m_role->currentStyle())) + 1;
        const double heroNeed = std::ceil(kitTextWidth(m_hero->text(), m_hero->currentStyle())) + 1;
        // With room 200, a role needing 60 and a hero needing 170, the role gets 60 and the hero
        // min(170, 140) = 140. If both need 150, each stays at 100. When both are short each takes
        // just its need, and the remainder stays empty at the right end.
        double roleW = room / 2, heroW = room / 2;
        if (roleNeed < roleW) { heroW = std::min(heroNeed, room - roleNeed); roleW = roleNeed; }
        else if (heroNeed < heroW) { roleW = std::min(roleNeed, room - heroNeed); heroW = heroNeed; }
        m_role->setGeometry(QRectF(x, (h - th) / 2, roleW, th).toAlignedRect());
        x += roleW;
        m_dot->setGeometry(QRectF(x, (h - th) / 2, dotW, th).toAlignedRect());
        x += dotW;
        m_portrait->setGeometry(QRectF(x, (h - ps) / 2, ps, ps).toAlignedRect());
        x += ps + m.logical(8);
        m_hero->setGeometry(QRectF(x, (h - th) / 2, std::max(0.0, heroW), th).toAlignedRect());
    }
private:
    KitText* m_label;
    KitText* m_role;
    KitText* m_dot;
    GameReviewPortrait* m_portrait;
    KitText* m_hero;
};

namespace {
}  // namespace

// ---- header ---------------------------------------------------------------------------------------

const std::vector<QString>& GameReviewHeader::tileTitles() {
    // The order is shared with tileValues and with the column weights in relayout, all matched by
    // index, so a tile moved here has to move there too.
    static const std::vector<QString> titles = {QStringLiteral("total games"), QStringLiteral("games w/ vexarin"), QStringLiteral("win rate"),
                                                QStringLiteral("avg KDA"),     QStringLiteral("avg GPM"),          QStringLiteral("avg XPM")};
    return titles;
}

QString GameReviewHeader::winRateText(double winRate) {
    // The shortest digits that read back as the same number, without an exponent: 52.38 gives
    // "52.38%" and 50 gives "50.0%". The finite test keeps ".0" off a NaN or an infinity.
    QString t = QString::number(winRate, 'f', QLocale::FloatingPointShortest);
    if (std::isfinite(winRate) && !t.contains(QLatin1Char('.'))) t += QStringLiteral(".0");
    return t + QLatin1Char('%');
}

std::optional<std::vector<QString>> GameReviewHeader::kdaParts(const QString& kda) {
    // Empty parts are kept and count, so "7//11" still yields three parts, the middle one empty,
    // while "7/3" yields none. The parts are not checked to be numbers.
    const QStringList parts = kda.split(QLatin1Char('/'));
    if (parts.size() != 3) return std::nullopt;
    std::vector<QString> out;
    for (const QString& p : parts) out.push_back(p.trimmed());
    return out;
}

std::vector<QString> GameReviewHeader::tileValues(const std::optional<GameAnalysisStatsModel>& stats) {
    // Exactly six entries, because the constructor reads indexes 0 to 5 whatever the stats are.
    if (!stats) return std::vector<QString>(6, kEmDash);
    return {QString::number(stats->totalGames()), QString::number(stats->gamesWithVexarin()), winRateText(stats->winRate()),
            stats->avgKda(),                     QString::number(stats->avgGpm()),           QString::number(stats->avgXpm())};
}

// Only the first term grows with the type: size 24 gives 579 + 197 = 776, size 30 gives 723.75 +
// 197 = 920.75.
double GameReviewHeader::oneRowMinimumBandWidth(double metricFontSize) { return metricFontSize / 24.0 * 579.0 + 197.0; }

GameReviewHeader::GameReviewHeader(GameReviewHeaderConfig config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("game-review-header"));
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask heightForWidth, and the header would not
    // grow when its tiles break into two rows.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);

    m_band = new PerfOutlinedCard(this);
    m_band->setObjectName(QStringLiteral("ga-header-band"));
    const std::vector<QString> values = tileValues(m_config.stats);
    // Tiles and hairlines are children of the band, so relayout gives their positions relative to
    // the band and not to the header.
    for (size_t i = 0; i < 6; ++i) m_tiles.push_back(new GameReviewTile(tileTitles()[i], values[i], m_band));
    // Five is what a single row of six tiles needs; two rows of three use four. Of the two
    // horizontal lines, one divides the rows and the other lies above the most-played line.
    for (int i = 0; i < 5; ++i) m_vLines.push_back(new PerfHairline(true, m_band));
    for (int i = 0; i < 2; ++i) m_hLines.push_back(new PerfHairline(false, m_band));
    const QString role = m_config.stats ? m_config.stats->mostPlayedRole() : kEmDash;
    const QString hero = m_config.stats ? m_config.stats->mostPlayedHero().heroName() : kEmDash;
    const qint64 heroId = m_config.stats ? m_config.stats->mostPlayedHero().heroId() : 0;
    m_mostPlayed = new GameReviewMostPlayed(role, hero, heroId, m_band);

    OverallScoreCardConfig cc;
    cc.score = m_config.averageScore;
    cc.matchCount = m_config.matchesAnalysed;
    cc.deltaText = m_config.badgeText;
    // A temporary badge is built just to reuse its mapping from direction to optional; deltaUp
    // does not read the magnitude given as 0.0.
    cc.deltaUp = ScoreImprovementBadge{m_config.badgeText, m_config.badgeDirection, 0.0}.deltaUp();
    cc.showDelta = !m_config.hidden;
    m_card = new OverallScoreCard(cc, this);
}

bool GameReviewHeader::isWide() const { return ResponsiveUtil::instance().breakpointOf(this) != ResponsiveBreakpoint::mobile; }

double GameReviewHeader::bandWidthFor(double w) const {
    const UiMetrics m = UiMetrics::of(this);
    // Beside the card the band loses the gap and the card's width; stacked, it has the full width.
    // The result can be negative for a very narrow header, which relayout raises to 0.
    return isWide() ? w - m.px(24) - m.logical(kScoreCardWidth) : w;
}

bool GameReviewHeader::oneRowFor(double w) const {
    const UiMetrics m = UiMetrics::of(this);
    // Below desktop size the tiles stay in two rows however wide the band is.
    if (!ResponsiveUtil::instance().isDesktop(this)) return false;
    // Judged in layout pixels against the metric style's size there.
    const double metricSize = AppTheme::metric(m.textUnit).fontSize;
    // The width is divided by the zoom before comparing: at metric size 24 and zoom 1.5 the band
    // needs 776 * 1.5 = 1164 widget pixels for one row.
    return bandWidthFor(w) / m.zoom >= oneRowMinimumBandWidth(metricSize);
}

double GameReviewHeader::bandNaturalHeight(bool oneRow) const {
    const UiMetrics m = UiMetrics::of(this);
    const double rows = oneRow ? 1 : 2;
    // Each row of tiles has one hairline beneath it, counted as a fixed 1 pixel just as relayout
    // advances y by 1.
    return rows * tileHeight(m) + rows * 1.0 + lineHeight(m);
}

int GameReviewHeader::heightForWidth(int w) const {
    const UiMetrics m = UiMetrics::of(this);
    const double band = bandNaturalHeight(oneRowFor(w));
    // Side by side, the taller of band and card decides; stacked, their heights and the gap add
    // up.
    if (isWide()) return qCeil(std::max(band, m.logical(kScoreCardMinHeight)));
    return qCeil(band + m.px(24) + m.logical(kNarrowScoreCardHeight));
}

QSize GameReviewHeader::sizeHint() const {
    const int w = qRound(UiMetrics::of(this).logical(1100));
    return QSize(w, heightForWidth(w));
}

// Width 0 lets a parent shrink the header freely. The height belongs to the current width, taken
// as at least 1 so there is a usable value before the first layout.
QSize GameReviewHeader::minimumSizeHint() const { return QSize(0, heightForWidth(std::max(width(), 1))); }

bool GameReviewHeader::event(QEvent* e) {
    const bool r = QWidget::event(e);
    // A change of style or scale can alter text heights and the row choice without any resize
    // event, so the parts are placed again here, after the base class has handled the event.
    if (e->type() == QEvent::StyleChange || e->type() == QEvent::Show) relayout();
    return r;
}

void GameReviewHeader::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    relayout();
}

void GameReviewHeader::relayout() {
    const UiMetrics m = UiMetrics::of(this);
    const double W = width(), H = height();
    const bool wide = isWide();
    m_oneRow = oneRowFor(W);
    const double gap = m.px(24);
    QRectF bandRect, cardRect;
    if (wide) {
        const double bw = std::max(0.0, bandWidthFor(W));
        bandRect = QRectF(0, 0, bw, H);
        cardRect = QRectF(bw + gap, 0, m.logical(kScoreCardWidth), H);
    } else {
        // The card keeps its fixed height at the bottom and the band takes the rest, down to 0.
        const double bh = std::max(0.0, H - gap - m.logical(kNarrowScoreCardHeight));
        bandRect = QRectF(0, 0, W, bh);
        cardRect = QRectF(0, bh + gap, W, m.logical(kNarrowScoreCardHeight));
    }
    m_band->setGeometry(bandRect.toAlignedRect());
    m_card->setGeometry(cardRect.toAlignedRect());

    // Tiles by weight; in two rows the rows share the weights 21, 17, 10.
    static const std::vector<double> oneRowWeights = {12, 17, 10, 21, 9, 9};
    // The fourth tile, the KDA, has weight 21 in either arrangement: it is fourth in the single
    // row and opens the second of two rows.
    static const std::vector<double> twoRowWeights = {21, 17, 10};
    // Read back after setGeometry, so the tiles fill the band's real whole-pixel width and not the
    // fractional one computed above.
    const double bw = m_band->width();
    const double th = tileHeight(m);
    double y = 0;
    int vl = 0;
    // Works on y and vl by reference: each call places its tiles at the current y, moves y down by
    // one tile height and uses up the next vertical lines. Rows therefore have to be placed from
    // top to bottom.
    const auto placeRow = [&](size_t from, size_t count, const std::vector<double>& weights) {
        double total = 0;
        for (size_t i = 0; i < count; ++i) total += weights[i];
        const double lines = double(count - 1);
        const double room = std::max(0.0, bw - lines);
        double x = 0;
        for (size_t i = 0; i < count; ++i) {
            // The separators' pixels are taken off first, so tiles and lines together fill the
            // band. A band of 785 with six tiles leaves 780 for a total weight of 78, giving
            // widths 120, 170, 100, 210, 90 and 90.
            const double w = room * weights[i] / total;
            m_tiles[from + i]->setGeometry(QRectF(x, y, w, th).toAlignedRect());
            x += w;
            if (i + 1 < count) {
                m_vLines[vl]->setGeometry(QRectF(x, y, 1, th).toAlignedRect());
                // Shown explicitly, because an earlier pass with two rows may have hidden it.
                m_vLines[vl++]->show();
                x += 1;
            }
        }
        y += th;
    };
    if (m_oneRow) {
        placeRow(0, 6, oneRowWeights);
    } else {
        placeRow(0, 3, twoRowWeights);
        m_hLines[0]->setGeometry(QRectF(0, y, bw, 1).toAlignedRect());
        m_hLines[0]->show();
        y += 1;
        placeRow(3, 3, twoRowWeights);
    }
    // vl now counts the lines in use, so with two rows the fifth is hidden and with one row none
    // is.
    for (size_t i = vl; i < m_vLines.size(); ++i) m_vLines[i]->hide();
    if (m_oneRow) m_hLines[0]->hide();
    // The line above the most-played row is needed in both arrangements, so unlike the row divider
    // it is never hidden.
    QWidget* before = m_hLines[1];
    before->setGeometry(QRectF(0, y, bw, 1).toAlignedRect());
    before->show();
    y += 1;
    // In wide mode the most-played line takes what is left, so the band ends level with the card.
    const double lineH = wide ? std::max(lineHeight(m), m_band->height() - y) : lineHeight(m);
    // The wide height does not drop below the line's natural one, so its text keeps its space even
    // when the band is too short. In the stacked arrangement the line has exactly its natural
    // height.
    m_mostPlayed->setGeometry(QRectF(0, y, bw, lineH).toAlignedRect());
}
