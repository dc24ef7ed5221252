/*
 * Builds the page for a player without statistics to show: a profile strip on top and, under it, a
 * card with a text, a grid of feature cards and one button. A single flag, isNoData, picks the
 * texts, the feature list and what the button does, so these three must be kept in step. The strip
 * follows PerformanceProvider and swaps its row on the changed signal, while the card is built
 * once. The grid has no layout object: one geometry function feeds both its size hints and the
 * placing of its cards, which keeps the reported height and the drawn rows in agreement.
 */
#include "presentation/screens/performance/performance_profile_empty_screen.h"

#include "core/services/telemetry/analytics_service.h"
#include "core/utils/icon_helpers.h"
#include "presentation/providers/coached_session_cue.h"
#include "presentation/providers/performance_provider.h"
#include "presentation/providers/profile_provider.h"
#include "presentation/widgets/common/page_kit.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/custom_badge.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/steam_avatar.h"
#include "ui/pictures/hero_cover.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QtMath>
#include <cmath>

using namespace PerfSkin;
using PerfColors::c;

namespace {
KitTextOptions centred(int maxLines = 0) {
    KitTextOptions o;
    o.wrap = true;
    o.maxLines = maxLines;
    o.alignment = Qt::AlignHCenter | Qt::AlignTop;
    return o;
}

// Dropping the seven characters of "assets/" turns "assets/icons/sparkle.svg" into
// ":/icons/sparkle.svg". A path without that prefix is returned unchanged, so a ready resource
// path works too.
QString iconResource(const QString& assetPath) {
    // Icons of the kit's bundle live under ":/icons"; the asset path names them from "assets/".
    return assetPath.startsWith(QLatin1String("assets/")) ? QStringLiteral(":/") + assetPath.mid(7) : assetPath;
}

// The square tile holding a feature's icon.
class IconTile : public QWidget {
public:
    IconTile(QString icon, QWidget* parent = nullptr) : QWidget(parent), m_icon(std::move(icon)) {
        setObjectName(QStringLiteral("feature-card-icon"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(qRound(m.logical(44)), qRound(m.logical(44))); });
    }
protected:
    void paintEvent(QPaintEvent*) override {
        const double z = UiMetrics::of(this).zoom;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = c(PerfColors::accent);
        fill.setAlphaF(0.12);
        p.setPen(QPen(c(0x663D8BFF), 1));
        p.setBrush(fill);
        // A one-pixel pen is centred on its path, so the rectangle is drawn in by half a pixel;
        // without that the outer half of the border would be clipped at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2 * z, 2 * z);
        // The icon is centred from the widget's real size: 22 in a tile 44 wide leaves 11 on
        // either side.
        const double s = 22 * z;
        IconCache::instance().paint(p, iconResource(m_icon), QRectF((width() - s) / 2, (height() - s) / 2, s, s), c(PerfColors::accent));
    }
private:
    QString m_icon;
};

// A picture drawn over the whole box, asked at the box's size and the screen's pixel ratio.
class ImageBox : public QWidget {
public:
    explicit ImageBox(QString address, QWidget* parent = nullptr) : QWidget(parent), m_address(std::move(address)) {}
protected:
    void paintEvent(QPaintEvent*) override {
        // Asked while painting, so the request carries the box size of this moment; after a resize
        // the next paint asks with the new size.
        m_picture.show(this, m_address, QSizeF(size()));
        QPainter p(this);
        m_picture.paint(p, QRectF(rect()));
    }
private:
    QString m_address;
    HeroCover m_picture;
};

// The card is returned without a parent; FeatureCardGrid adopts it and sets its size from outside,
// so the contents have to fit the given box rather than stretch it.
QWidget* featureCard(const FeatureCardData& d) {
    auto* card = new PerfOutlinedCard;
    card->setObjectName(QStringLiteral("feature-card"));
    auto* col = bare_layouts::vbox(card);
    watchUiScale(card, [col](const UiMetrics& m) {
        const int p = qRound(m.logical(16));
        col->setContentsMargins(p, p, p, p);
    });
    col->addWidget(new IconTile(d.icon), 0, Qt::AlignHCenter);
    col->addWidget(new PerfGap(12));
    auto* title = new KitText(d.title, KitText::scaled(AppTheme::title16), centred(2));
    title->setObjectName(QStringLiteral("feature-card-title"));
    col->addWidget(title);
    col->addWidget(new PerfGap(6));
    auto* desc = new KitText(d.description, KitText::scaled(AppTheme::body13), centred(3));
    desc->setObjectName(QStringLiteral("feature-card-desc"));
    // Ignoring the vertical hint, together with the stretch of 1 below, gives the description
    // whatever height the icon and title leave over. With a normal policy a long text would raise
    // the minimum height of a card whose height is fixed by the grid.
    desc->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    col->addWidget(desc, 1);
    return card;
}
}  // namespace

void startCoachedSessionFrom(const PerformanceEmptyActions& a) {
    (a.analytics ? *a.analytics : AnalyticsService::instance()).logEvent(QStringLiteral("b_startcoachedsession_pp"));
    // Requested before navigating, so the cue is already pending when the goals page opens.
    // Without a go callback the event and the cue still happen and the page stays where it is.
    CoachedSessionCue::request();
    if (a.go) a.go(QStringLiteral("/goals"));
}

// ---- profile strip -------------------------------------------------------------------------------

std::optional<QString> ProfileInfoWidget::lastPlayedLine(const PlayerStatsResponseModel* stats) {
    // A last match of 0 is a missing one, not the first day of 1970.
    if (!stats || stats->overviewSummary().lastMatchDate() <= 0) return std::nullopt;
    // Negative dates have been turned away above along with 0. For those the caller gets no value
    // and leaves out the line and its gap.
    return QStringLiteral("Last Played: ") + stats->overviewSummary().lastMatchDateText();
}

ProfileInfoWidget::ProfileInfoWidget(PerformanceProvider* performance, PerformanceEmptyActions actions, QWidget* parent)
    : QWidget(parent), m_performance(performance), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("profile-info"));
    auto* l = bare_layouts::hbox(this);
    m_row = new QWidget;
    l->addWidget(m_row, 1);
    // The callback keeps its own copy of the actions and does not capture this widget.
    PerformanceEmptyActions a = m_actions;
    m_start = CustomButton::filled([a] { startCoachedSessionFrom(a); }, QStringLiteral("Start Coached Session"));
    m_start->setObjectName(QStringLiteral("profile-info-start-coached-session"));
    l->addWidget(m_start, 0, Qt::AlignBottom);
    // The provider may be null: the strip then stays on "Unknown", with no photo, rank or date.
    if (m_performance) connect(m_performance, &PerformanceProvider::changed, this, &ProfileInfoWidget::rebuild);
    rebuild();
}

// Builds a complete new row from the current statistics and swaps it in, instead of updating
// labels one by one, because the emblem and the last-played line may come or go between two calls.
void ProfileInfoWidget::rebuild() {
    // Points into the provider's own optional, so it is used within this call and not stored; a
    // later load may replace what it points to.
    const PlayerStatsResponseModel* stats = m_performance && m_performance->stats() ? &*m_performance->stats() : nullptr;
    QWidget* fresh = new QWidget;
    auto* row = bare_layouts::hbox(fresh);
    auto* avatar = new CustomProfileImage(stats ? SteamAvatar::shownAddress(stats->playerPhoto()) : QString(), 64, 64, true);
    avatar->setObjectName(QStringLiteral("profile-info-avatar"));
    row->addWidget(avatar, 0, Qt::AlignVCenter);
    row->addWidget(new PerfGap(16, Qt::Horizontal));
    auto* col = new QWidget;
    auto* cl = bare_layouts::vbox(col);
    auto* name = new KitText(stats ? stats->playerName() : QStringLiteral("Unknown"), KitText::fixed(AppTheme::title19Fixed()), KitTextOptions::oneLine());
    name->setObjectName(QStringLiteral("profile-info-name"));
    cl->addWidget(name);
    cl->addWidget(new PerfGap(6));
    auto* badges = new QWidget;
    auto* bl = bare_layouts::hbox(badges);
    CustomBadgeConfig bc;
    bc.label = QStringLiteral("DOTA 2");
    auto* badge = new CustomBadge(bc);
    badge->setObjectName(QStringLiteral("profile-info-game-badge"));
    bl->addWidget(badge, 0, Qt::AlignVCenter);
    if (stats) {
        // An unknown rank, or one with an empty icon path, adds neither the emblem nor its gap, so
        // the badge row does not end in a hole.
        const std::optional<QString> icon = RankIconHelper::rankIcon(QString::number(stats->rankInfo()));
        if (icon && !icon->isEmpty()) {
            bl->addWidget(new PerfGap(8, Qt::Horizontal));
            auto* pe = new ImageBox(*icon);
            pe->setObjectName(QStringLiteral("profile-info-rank-emblem"));
            watchUiScale(pe, [pe](const UiMetrics& m) { pe->setFixedSize(qRound(m.logical(24)), qRound(m.logical(24))); });
            bl->addWidget(pe, 0, Qt::AlignVCenter);
        }
    }
    bl->addStretch(1);
    cl->addWidget(badges);
    if (const std::optional<QString> last = lastPlayedLine(stats)) {
        cl->addWidget(new PerfGap(6));
        auto* line = new KitText(*last, KitText::fixed(AppTheme::caption11Fixed()), KitTextOptions::oneLine());
        line->setObjectName(QStringLiteral("profile-info-last-played"));
        cl->addWidget(line);
    }
    row->addWidget(col, 1, Qt::AlignVCenter);

    // The cast relies on the constructor having installed a horizontal box as this widget's
    // layout; another layout type there would break it.
    auto* outer = static_cast<QHBoxLayout*>(layout());
    outer->replaceWidget(m_row, fresh);
    // Deletion waits for the event loop, since rebuild() runs from a provider signal and the old
    // row may still have events under way.
    m_row->deleteLater();
    m_row = fresh;
}

// ---- feature grid --------------------------------------------------------------------------------

FeatureGridGeometry featureGridFor(double W, double A, double unit) {
    // W picks the number of columns and A is what gets divided among them. With unit 1, W = 1280
    // and A = 1000, four cards share 1000 - 32 - 72 = 896, so each is 224 wide. With W = A = 800,
    // two cards share 800 - 32 - 24 = 744, 372 each.
    const double p = 16 * unit, g = 24 * unit;
    FeatureGridGeometry f;
    f.gap = g;
    // The limits belong to the wider class: exactly 600 gives two columns and exactly 1200 gives
    // four.
    if (W < 600) {
        f.perRow = 1;
        f.cardWidth = A - 2 * p;
        // Heights are design values here, unlike the widths; geometryFor() applies the zoom to
        // them afterwards.
        f.cardHeight = 180;
    } else if (W < 1200) {
        f.perRow = 2;
        f.cardWidth = (A - 2 * p - g) / 2;
        f.cardHeight = 200;
    } else {
        f.perRow = 4;
        f.cardWidth = (A - 2 * p - 3 * g) / 4;
        f.cardHeight = 200;
    }
    // A very narrow grid would go negative, for example A = 20 gives 20 - 32 = -12, and is held at
    // 0.
    f.cardWidth = std::max(0.0, f.cardWidth);
    return f;
}

FeatureCardGrid::FeatureCardGrid(const std::vector<FeatureCardData>& cards, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("feature-card-grid"));
    QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Tells the parent layout that the height depends on the width: fewer columns mean more rows.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    for (const FeatureCardData& d : cards) {
        QWidget* card = featureCard(d);
        // Parenting makes the grid the owner of the card; m_cards just keeps the order for
        // place().
        card->setParent(this);
        m_cards << card;
    }
}

FeatureGridGeometry FeatureCardGrid::geometryFor(int width) const {
    const UiMetrics m = UiMetrics::of(this);
    // The window's width chooses the columns while the grid's own width is shared out, so a narrow
    // grid in a wide window still gets four columns.
    FeatureGridGeometry f = featureGridFor(m.layoutSize.width(), width, m.unitX * m.zoom);
    f.cardHeight *= m.zoom;
    return f;
}

int FeatureCardGrid::heightForWidth(int w) const {
    const FeatureGridGeometry f = geometryFor(w);
    // Division rounded up: three cards at two per row give (3 + 1) / 2 = 2 rows, and at zoom and
    // unit 1 a height of 2 * 200 + 24 = 424. No cards give 0 rows, which the next line answers
    // with 0 instead of a negative gap.
    const int rows = (int(m_cards.size()) + f.perRow - 1) / f.perRow;
    return rows <= 0 ? 0 : qCeil(rows * f.cardHeight + (rows - 1) * f.gap);
}

QSize FeatureCardGrid::sizeHint() const {
    // Before the first layout the width says little, so the hint is measured at no less than 800
    // logical units.
    const int w = std::max(width(), qRound(UiMetrics::of(this).logical(800)));
    return QSize(w, heightForWidth(w));
}

// The width may shrink to nothing, but the height is the full one for the current width, so a
// layout does not squeeze rows away.
QSize FeatureCardGrid::minimumSizeHint() const { return QSize(0, heightForWidth(std::max(1, width()))); }

bool FeatureCardGrid::event(QEvent* e) {
    const bool r = QWidget::event(e);
    // A style change can alter the metrics while the size stays the same, and then no resize event
    // comes. The cards are placed by hand, so they have to be placed again here.
    if (e->type() == QEvent::StyleChange) {
        updateGeometry();
        place();
    }
    return r;
}

void FeatureCardGrid::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    place();
}

void FeatureCardGrid::place() {
    const FeatureGridGeometry f = geometryFor(width());
    double y = 0;
    for (int start = 0; start < m_cards.size(); start += f.perRow) {
        const int n = std::min<int>(f.perRow, int(m_cards.size()) - start);
        // Rows are centred, the last one too when it is not full.
        const double rowW = n * f.cardWidth + (n - 1) * f.gap;
        // Three cards of 224 in a row made for four take 3 * 224 + 2 * 24 = 720; in a grid 1000
        // wide they start at x = 140.
        double x = (width() - rowW) / 2;
        for (int i = 0; i < n; ++i) {
            // Positions are summed as doubles and rounded per card, so rounding errors do not add
            // up along a row.
            m_cards[start + i]->setGeometry(QRectF(x, y, f.cardWidth, f.cardHeight).toRect());
            x += f.cardWidth + f.gap;
        }
        y += f.cardHeight + f.gap;
    }
}

// ---- the card ------------------------------------------------------------------------------------

const std::vector<FeatureCardData>& NoMatchDataCard::featureCards(bool isNoData) {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid. This list has three cards and the private one four, which is why the grid must cope
    // with a row that is not full.
    static const std::vector<FeatureCardData> noData = {
        {QStringLiteral("assets/icons/arrow_trending.svg"), QStringLiteral("Performance Tracking"),
         QStringLiteral("Track your stats, MMR, and win rate across all your matches")},
        {QStringLiteral("assets/icons/sparkle.svg"), QStringLiteral("AI Insights"), QStringLiteral("Get personalized recommendations to improve your gameplay")},
        {QStringLiteral("assets/icons/Ribbon.svg"), QStringLiteral("Hero Mastery"), QStringLiteral("Discover your best heroes and learn new ones")},
    };
    static const std::vector<FeatureCardData> privateData = {
        {QStringLiteral("assets/icons/arrow_trending.svg"), QStringLiteral("Your Baseline"),
         QStringLiteral("Your gameplay history becomes the foundation for every insight and recommendation.")},
        {QStringLiteral("assets/icons/sparkle.svg"), QStringLiteral("Vexarin Score"), QStringLiteral("A deep analysis of every match, distilled into one metric.")},
        {QStringLiteral("assets/icons/Ribbon.svg"), QStringLiteral("Hero Recommendations"),
         QStringLiteral("Tailored picks based on your playstyle and the current meta.")},
        {QStringLiteral("assets/icons/arrow_trending.svg"), QStringLiteral("Coach-Backed Analysis"),
         QStringLiteral("Frameworks built with expert Dota 2 coaches.")},
    };
    return isNoData ? noData : privateData;
}

NoMatchDataTexts NoMatchDataCard::texts(bool isNoData) {
    // The texts are filled in by position: title, description, button, footnote. Reordering the
    // fields of NoMatchDataTexts would swap them without a compile error.
    if (isNoData)
        return {QStringLiteral("No Match Data Yet"),
                QStringLiteral("Start playing to see your performance analytics, AI insights, and hero mastery progress."),
                QStringLiteral("Start Your First Match"), QStringLiteral("Your performance data will appear here after your first match")};
    return {QStringLiteral("We Can't Access Your Match Data"),
            QStringLiteral("Your match history is set to private. Head to Dota 2 \u2192 Settings \u2192 Social \u2192 enable \"Expose Public Match Data.\" "
                           "Takes about 30 seconds."),
            QStringLiteral("Try Again"), QStringLiteral("Connect your Steam account and let Vexarin track your journey to greatness")};
}

NoMatchDataCard::NoMatchDataCard(bool isNoData, PerformanceEmptyActions actions, QWidget* parent) : QWidget(parent) {
    setObjectName(isNoData ? QStringLiteral("no-match-data-card") : QStringLiteral("no-match-data-card-private"));
    const NoMatchDataTexts t = texts(isNoData);
    auto* frame = new PerfOutlinedCard;
    frame->setObjectName(QStringLiteral("no-match-data-frame"));
    auto* outer = bare_layouts::vbox(this);
    outer->addWidget(frame);
    auto* col = bare_layouts::vbox(frame);
    watchUiScale(frame, [col](const UiMetrics& m) { col->setContentsMargins(qRound(m.px(24)), qRound(m.pxY(40)), qRound(m.px(24)), qRound(m.pxY(40))); });

    auto* title = new KitText(t.title, KitText::scaled(AppTheme::headline27), centred());
    title->setObjectName(QStringLiteral("no-match-data-title"));
    col->addWidget(title);
    col->addWidget(new PerfGap(12));
    auto* desc = new KitText(t.description, KitText::scaled(AppTheme::body13), centred());
    desc->setObjectName(QStringLiteral("no-match-data-desc"));
    watchUiScale(desc, [desc](const UiMetrics& m) {
        // At most 500 design pixels: the wrapped height is measured at that width too.
        desc->setMaxWidth(500 * m.unitX);
        desc->setMaximumWidth(qRound(m.px(500)));
    });
    col->addWidget(desc, 0, Qt::AlignHCenter);
    col->addWidget(new PerfGap(32));
    // Added without an alignment so that it gets the card's full width, from which it works out
    // its columns.
    m_grid = new FeatureCardGrid(featureCards(isNoData));
    col->addWidget(m_grid);
    col->addWidget(new PerfGap(32));
    std::function<void()> onPress;
    if (isNoData) {
        onPress = [actions] { startCoachedSessionFrom(actions); };
    } else {
        // The provider is not owned here. The tracked pointer, copied into the callback, makes a
        // press do nothing if the provider is null or already gone.
        QPointer<ProfileProvider> profile = actions.profile;
        onPress = [profile] {
            if (profile) profile->recheckAfterEnablingPublicData();
        };
    }
    m_button = CustomButton::filled(onPress, t.button);
    m_button->setObjectName(QStringLiteral("no-match-data-button"));
    col->addWidget(m_button, 0, Qt::AlignHCenter);
    col->addWidget(new PerfGap(16));
    auto* foot = new KitText(t.footnote, KitText::scaled(AppTheme::caption11), centred());
    foot->setObjectName(QStringLiteral("no-match-data-footnote"));
    col->addWidget(foot);
}

// ---- screen --------------------------------------------------------------------------------------

PerformanceProfileEmptyScreen::PerformanceProfileEmptyScreen(bool isNoData, PerformanceProvider* performance, PerformanceEmptyActions actions,
                                                             QWidget* parent)
    : QWidget(parent), m_isNoData(isNoData) {
    setObjectName(QStringLiteral("PerformanceProfileEmptyScreen"));
    auto* col = bare_layouts::vbox(this);
    col->addWidget(new PerfGap(24));
    m_info = new ProfileInfoWidget(performance, actions);
    col->addWidget(m_info);
    col->addWidget(new PerfGap(24));
    // The variant is fixed when the card is built; showing the other one takes a new screen.
    m_card = new NoMatchDataCard(isNoData, actions);
    col->addWidget(m_card);
    col->addStretch(1);
}
