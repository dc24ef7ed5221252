/*
 * Builds the card for one role: a share and win-rate panel, a top-heroes panel if there are
 * heroes, and the mini-goals tracker. The card's constructor stores its inputs, builds the panels
 * from them in display order and hands them to a RevealGroup, which lays them out in a column.
 * Both build methods also attach a spoken sentence made from the same inputs, so a change to the
 * visible text usually needs the same change in spokenShare or spokenHeroes. Members for optional
 * parts are assigned only on the branch that creates the part.
 */
#include "presentation/widgets/role_insights/role_insights_role_card.h"

#include "core/utils/icon_helpers.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/pga/pga_paint.h"
#include "ui/pictures/hero_cover.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

using namespace PerfSkin;
using PerfColors::c;

namespace {
constexpr double kPanelPadding = 16.0;
constexpr double kPanelGap = 12.0;

// Used for text that stands in for missing content. It wraps, since such a sentence can be wider
// than the card, and the style is given as a function of the scale rather than as a finished
// value.
KitText* mutedMessage(const QString& text, const QString& key) {
    KitTextOptions o;
    o.wrap = true;
    auto* t = new KitText(text, KitText::scaled([](double s) { return AppTheme::body13(s).withColor(c(PerfColors::muted)); }), o);
    t->setObjectName(key);
    return t;
}

PerfPanel* panel(QWidget* content, const QString& key) {
    auto* p = new PerfPanel(content, QMarginsF(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding));
    p->setObjectName(key);
    return p;
}

// The runs of a RiBaselineRow take a style as a function of the scale alone. The two muted styles
// below fit as they are; this one also needs a colour, so callers wrap it in a lambda.
TextStyle bigNumber(double s, QColor color) { return AppTheme::metric(s).withColor(color); }
TextStyle mutedCaption(double s) { return AppTheme::caption11(s).withColor(c(PerfColors::muted)); }
TextStyle mutedTabular(double s) { return tabularCaptionStyle(s).withColor(c(PerfColors::muted)); }
}  // namespace

// ---- side heading ---------------------------------------------------------------------------------

RiSideHeading::RiSideHeading(const QString& title, const QString& subtitle, std::optional<Tag> tag, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ri-side-heading"));
    auto* col = bare_layouts::vbox(this);
    auto* top = bare_layouts::hbox();
    m_title = new PerfEyebrow(title);
    // The title has the only stretch in this row, which pushes a tag to the right edge.
    top->addWidget(m_title, 1, Qt::AlignVCenter);
    if (tag) {
        top->addWidget(new PerfGap(8, Qt::Horizontal));
        m_tag = new PerfTag(tag->text, tag->numeric, tag->tone, QStringLiteral("ri-side-heading-tag"));
        top->addWidget(m_tag, 0, Qt::AlignVCenter);
    }
    col->addLayout(top);
    col->addWidget(new PerfGap(4));
    m_subtitle = new KitText(subtitle, KitText::scaled([](double s) { return AppTheme::title19(s).withColor(c(PerfColors::bright)); }), KitTextOptions::oneLine());
    m_subtitle->setObjectName(QStringLiteral("ri-side-heading-subtitle"));
    // Ignoring the width hint keeps a long subtitle from widening the whole card; the line takes
    // the width it is given.
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    col->addWidget(m_subtitle);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// ---- hero card ------------------------------------------------------------------------------------

namespace {
// A slot of fixed height that shows a hero's picture, or a person icon on a dark ground until
// there is one. Construction, resizing and painting each ask m_cover for the same address at the
// size then known, and the result of m_cover.paint decides whether the icon is drawn.
class HeroPicture : public QWidget {
public:
    HeroPicture(QString address, QWidget* parent = nullptr) : QWidget(parent), m_address(std::move(address)) {
        setObjectName(QStringLiteral("ri-hero-picture"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // The fetch starts with the card, 68 high at the host pictures' own shape (16:9); the slot's
        // width, once laid out, asks again for the cut it needs.
        const double h = UiMetrics::of(this).logical(RiHeroCard::kImageHeight);
        // The widget has no laid-out width yet, so one is derived from the height: 68 x 16 / 9
        // asks for a cut about 121 wide.
        m_cover.show(this, m_address, QSizeF(h * 16 / 9, h), kFaceInView);
    }
    // The person icon shows while there is no picture: none in the table, on its way, or not to be had.
    bool personIcon() const { return !m_cover.hasPicture(); }
    // A width of 0 leaves the slot's width to the layout, while the height follows the interface
    // scale.
    QSize sizeHint() const override { return QSize(0, qRound(UiMetrics::of(this).logical(RiHeroCard::kImageHeight))); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override { m_cover.show(this, m_address, size(), kFaceInView); }
    void paintEvent(QPaintEvent*) override {
        const double z = UiMetrics::of(this).zoom;
        // A move to a screen of another pixel ratio asks for the picture again at that ratio.
        m_cover.show(this, m_address, size(), kFaceInView);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = rect();
        QPainterPath clip;
        clip.addRoundedRect(r, 2 * z, 2 * z);
        // The clip is saved and restored around the picture alone, so it cannot cut into the
        // border stroked at the end.
        p.save();
        p.setClipPath(clip);
        const bool drawn = m_cover.paint(p, r);
        p.restore();
        if (!drawn) {
            p.fillPath(clip, c(0xFF0F1725));
            // The icon is read from a Qt resource path, so the kit's resources are ensured before
            // the cache is asked for it.
            ensureKitResources();
            // Half of the shorter side, so the icon fits narrow slots too: a slot 90 x 68 gives
            // min(34, 45) = 34.
            const double side = std::min(r.height() * 0.5, r.width() * 0.5);
            IconCache::instance().paint(p, QStringLiteral(":/icons/person.svg"), QRectF(r.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                                        c(PerfColors::eyebrow));
        }
        // Stroked last so that the border lies over the picture and the fallback alike.
        pgaStrokeBox(p, r, z, c(PerfColors::hairline));
    }

private:
    // The slot is far wider than the picture: the cut keeps the upper part, where the face is.
    static constexpr QPointF kFaceInView{0, -0.6};
    QString m_address;
    HeroCover m_cover;
};
}  // namespace

// Each step of the lookup is checked before the value is read, because reading a JSON value as the
// wrong type throws. No entry, no name, a name that is not a string and an empty name all end in
// the fallback: id 7 gives "Hero 7".
QString RiHeroCard::heroName(qint64 heroId) {
    if (const std::optional<Json> info = HeroIconHelper::heroInfo(heroId); info && info->is_object()) {
        const auto it = info->find("hero_name");
        if (it != info->end() && it->is_string() && !it->get<std::string>().empty()) return QString::fromStdString(it->get<std::string>());
    }
    return QStringLiteral("Hero %1").arg(heroId);
}

QString RiHeroCard::imageResource(qint64 heroId) { return heroPictureAddress(heroId); }

// The cast relies on the constructor, which stores a HeroPicture in m_picture. Putting another
// widget there would make this undefined behaviour.
bool RiHeroCard::showsPersonIcon() const { return static_cast<const HeroPicture*>(m_picture)->personIcon(); }

RiHeroCard::RiHeroCard(const RiHeroTally& hero, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ri-hero-card"));
    auto* col = bare_layouts::vbox(this);
    auto* picture = new HeroPicture(imageResource(hero.heroId));
    m_picture = picture;
    col->addWidget(picture);
    col->addWidget(new PerfGap(8));
    m_name = new KitText(heroName(hero.heroId), KitText::scaled([](double s) { return AppTheme::bodyStrong13(s).withColor(c(PerfColors::bright)); }),
                         KitTextOptions::oneLine());
    m_name->setObjectName(QStringLiteral("ri-hero-name"));
    // As with the heading's subtitle, a long hero name must not widen its slot, or the cards in a
    // row would stop being equal.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    col->addWidget(m_name);
    col->addWidget(new PerfGap(6));
    auto* tags = bare_layouts::hbox();
    m_wins = new PerfTag(QStringLiteral("%1W").arg(hero.wins()), true, PerfTone::radiant, QStringLiteral("ri-hero-wins"));
    m_losses = new PerfTag(QStringLiteral("%1L").arg(hero.losses()), true, PerfTone::dire, QStringLiteral("ri-hero-losses"));
    // The second tag gives way first in a narrow slot.
    m_losses->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    tags->addWidget(m_wins);
    tags->addWidget(new PerfGap(4, Qt::Horizontal));
    tags->addWidget(m_losses);
    tags->addStretch(1);
    col->addLayout(tags);
    // Takes up spare height below the tags, so the picture and name stay at the top when the row
    // is taller than the card.
    col->addStretch(1);
}

QString RiHeroCard::name() const { return m_name->text(); }

// ---- tracker --------------------------------------------------------------------------------------

QColor RiMiniGoalsTracker::missColor() { return withAlpha(perfToneColor(PerfTone::dire), 0.6); }

// Counts games while a run is going and cleared goals once it is complete: 3 played of 10 reads "3
// OF 10 GAMES", two achieved goals out of three read "2 OF 3 CLEARED". Other states get no tag.
std::optional<QString> RiMiniGoalsTracker::headerTag(RiMiniGoalsState state, qint64 played, qint64 runLength, const std::vector<RiMiniGoal>& goals) {
    if (state == RiMiniGoalsState::running) return QStringLiteral("%1 OF %2 GAMES").arg(played).arg(runLength);
    if (state == RiMiniGoalsState::complete) {
        const auto cleared = std::count_if(goals.begin(), goals.end(), [](const RiMiniGoal& g) { return g.achieved; });
        return QStringLiteral("%1 OF %2 CLEARED").arg(cleared).arg(goals.size());
    }
    return std::nullopt;
}

RiMiniGoalsTracker::RiMiniGoalsTracker(std::vector<RiMiniGoal> goals, RiMiniGoalsState state, qint64 played, qint64 runLength,
                                       RiBenchmarkAction onOpenBenchmark, QWidget* parent)
    : QWidget(parent), m_played(played), m_runLength(runLength) {
    setObjectName(QStringLiteral("ri-mini-goals-tracker"));
    auto* col = bare_layouts::vbox(this);
    std::optional<RiSideHeading::Tag> tag;
    if (const auto text = headerTag(state, played, runLength, goals)) tag = RiSideHeading::Tag{*text, true, PerfTone::neutral};
    m_heading = new RiSideHeading(QStringLiteral("Mini goals"), QStringLiteral("This run"), tag);
    col->addWidget(m_heading);
    col->addWidget(new PerfGap(14));

    // Rows need both a fitting state and at least one goal. A running or complete run without
    // goals therefore falls through to the no-goals message below.
    const bool showsGoals = (state == RiMiniGoalsState::running || state == RiMiniGoalsState::complete) && !goals.empty();
    if (state == RiMiniGoalsState::unavailable) m_message = mutedMessage(kUnavailableText, QStringLiteral("ri-mini-goals-message"));
    else if (state != RiMiniGoalsState::loading && !showsGoals) m_message = mutedMessage(kNoGoalsText, QStringLiteral("ri-mini-goals-message"));
    if (m_message) {
        col->addWidget(m_message, 0, Qt::AlignTop | Qt::AlignLeft);
        col->addStretch(1);
        // From here on no rows, row group or note are made, so those members keep their initial
        // values whenever a message is shown.
        return;
    }
    if (!showsGoals) {
        col->addStretch(1);
        return;
    }

    QList<QWidget*> rows;
    for (const RiMiniGoal& goal : goals) {
        // Each row is kept twice: typed in m_rows for later access, and as a plain widget in the
        // list that the group takes.
        auto* row = new RiGoalRow(goal, runLength, played, onOpenBenchmark);
        m_rows.append(row);
        rows.append(row);
    }
    RevealGroup::Config rc;
    rc.staggerMs = 40;
    rc.maxStaggered = 8;
    rc.startDelayMs = 0;
    rc.rise = 12;
    rc.durationMs = 320;
    rc.replayOnEntrance = true;
    // Called with the rows already wrapped in Reveal items, in list order. The separator goes
    // before each item but the first, so there is no line above the list or below it.
    m_rowGroup = new RevealGroup(rows, rc, [](QWidget* group, const QList<Reveal*>& items) {
        auto* l = bare_layouts::vbox(group);
        for (int i = 0; i < items.size(); ++i) {
            if (i > 0) {
                l->addWidget(new PerfGap(8));
                l->addWidget(new PerfHairline(false));
                l->addWidget(new PerfGap(8));
            }
            // The rows share the list's height equally.
            l->addWidget(items[i], 1);
        }
    });
    m_rowGroup->setObjectName(QStringLiteral("ri-mini-goals-rows"));
    // The stretch passes the tracker's spare height on to the list, which the rows then divide
    // among themselves.
    col->addWidget(m_rowGroup, 1);
    if (state == RiMiniGoalsState::complete) {
        col->addWidget(new PerfGap(14));
        KitTextOptions o;
        o.wrap = true;
        o.alignment = Qt::AlignHCenter | Qt::AlignTop;
        m_note = new KitText(kReanalysisText, KitText::scaled([](double s) { return AppTheme::caption11(s).withColor(c(PerfColors::eyebrow)); }), o);
        m_note->setObjectName(QStringLiteral("ri-mini-goals-reanalysis"));
        col->addWidget(m_note);
    }
}

// ---- card -----------------------------------------------------------------------------------------

QString RoleInsightsRoleCard::winRateText(double rate) { return QString::number(rate, 'f', 1) + QLatin1Char('%'); }

// An even rate counts as good: 50.0 takes the radiant colour, 49.9 the dire one.
QColor RoleInsightsRoleCard::winRateColor(double rate) { return perfToneEdgeColor(rate >= 50.0 ? PerfTone::radiant : PerfTone::dire); }

// The inputs are moved into m_in before the body runs, and the build methods read them from there,
// so the parameter must not be used below.
RoleInsightsRoleCard::RoleInsightsRoleCard(RiRoleCardInputs inputs, QWidget* parent) : QWidget(parent), m_in(std::move(inputs)) {
    setObjectName(QStringLiteral("ri-role-card"));
    QList<QWidget*> panels;
    m_share = buildSharePanel();
    panels.append(m_share);
    // Without any heroes the whole panel is left out and m_heroes is not assigned; the tracker
    // then follows the share panel directly.
    if (!m_in.summary.heroes.empty()) {
        m_heroes = buildHeroesPanel();
        panels.append(m_heroes);
    }
    m_tracker = new RiMiniGoalsTracker(m_in.goals, m_in.goalsState, m_in.runPlayed, m_in.runLength, m_in.onOpenBenchmark);
    m_trackerPanel = panel(m_tracker, QStringLiteral("ri-role-card-tracker"));
    panels.append(m_trackerPanel);

    RevealGroup::Config rc;
    rc.staggerMs = 60;
    rc.maxStaggered = 4;
    rc.startDelayMs = 0;
    rc.rise = 12;
    rc.durationMs = 320;
    rc.replayOnEntrance = true;
    // Only the last item gets a stretch: three panels have 0, 0, 1 and two have 0, 1. The tracker
    // must therefore stay the last one appended.
    m_group = new RevealGroup(panels, rc, [](QWidget* group, const QList<Reveal*>& items) {
        auto* l = bare_layouts::vbox(group);
        for (int i = 0; i < items.size(); ++i) {
            if (i > 0) l->addWidget(new PerfGap(kPanelGap));
            // The tracker, last, takes whatever height is left.
            l->addWidget(items[i], i == items.size() - 1 ? 1 : 0);
        }
    });
    auto* root = bare_layouts::vbox(this);
    root->addWidget(m_group, 1);
}

namespace {
// Picks singular or plural for each count separately: 1 and 0 give "1 win, 0 losses".
QString winsAndLosses(qint64 wins, qint64 losses) {
    return QStringLiteral("%1 %2, %3 %4")
        .arg(wins)
        .arg(wins == 1 ? QStringLiteral("win") : QStringLiteral("wins"))
        .arg(losses)
        .arg(losses == 1 ? QStringLiteral("loss") : QStringLiteral("losses"));
}
}  // namespace

// Reads the share panel out as one text. With 12 of 40 games, 7 of them won, and a rate of 58.3 it
// says the role's name, then ": 12 of 40 matches. Win rate 58.3% in this role, 7 wins, 5 losses".
// The role name is appended rather than put through arg(), so a percent sign in it is left alone.
QString RoleInsightsRoleCard::spokenShare(const RiRoleCardInputs& in) {
    const RiRoleSummary& s = in.summary;
    QString said = QStringLiteral("Role share, ") + in.roleName;
    if (in.mostPlayed) said += QStringLiteral(", most played");
    said += in.totalMatches < 1 ? QStringLiteral(": %1 matches").arg(s.games) : QStringLiteral(": %1 of %2 matches").arg(s.games).arg(in.totalMatches);
    said += QStringLiteral(". Win rate ");
    if (s.hasWinRate()) said += winRateText(s.effectiveWinRate()) + QStringLiteral(" in this role");
    else said += QStringLiteral("not known: not enough games in this role yet");
    // The same condition as for the win and loss tags in buildSharePanel; change both together, or
    // the spoken and visible counts will differ. It is separate from the test for a rate.
    if (s.winRate.has_value() || s.heroGames() > 0) said += QStringLiteral(", ") + winsAndLosses(s.wins(), s.losses());
    return said;
}

QString RoleInsightsRoleCard::spokenHeroes(const RiRoleCardInputs& in) {
    QStringList heroes;
    // Stops at the end of the list or at the number of slots, whichever comes first, so no hero is
    // read out that has no card. A negative count is treated as 0.
    for (std::size_t i = 0; i < in.summary.heroes.size() && int(i) < std::max(0, in.topHeroCount); ++i) {
        const RiHeroTally& h = in.summary.heroes[i];
        heroes << RiHeroCard::heroName(h.heroId) + QStringLiteral(" ") + winsAndLosses(h.wins(), h.losses());
    }
    // The joined names go in last, so a percent sign in a name cannot be taken for a placeholder.
    return QStringLiteral("Top heroes by games played, %1 games: %2").arg(in.summary.games).arg(heroes.join(QStringLiteral("; ")));
}

QWidget* RoleInsightsRoleCard::buildSharePanel() {
    const RiRoleSummary& s = m_in.summary;
    auto* content = new QWidget;
    auto* col = bare_layouts::vbox(content);
    std::optional<RiSideHeading::Tag> tag;
    if (m_in.mostPlayed) tag = RiSideHeading::Tag{QStringLiteral("Most played"), false, PerfTone::neutral};
    m_shareHeading = new RiSideHeading(QStringLiteral("Role share"), m_in.roleName, tag);
    col->addWidget(m_shareHeading);
    col->addWidget(new PerfGap(12));

    // The line is split into runs because numbers and words have different styles. With 12 games
    // of 40 the pieces are "12", "of ", "40" and " matches", with the spaces inside the words;
    // below one match in total, only "12" and "matches" remain.
    std::vector<RiBaselineRow::Run> runs{{QString::number(s.games), [](double t) { return bigNumber(t, c(PerfColors::bright)); }, 0}};
    if (m_in.totalMatches < 1) {
        runs.push_back({QStringLiteral("matches"), mutedCaption, 6});
    } else {
        runs.push_back({QStringLiteral("of "), mutedCaption, 6});
        runs.push_back({QString::number(m_in.totalMatches), mutedTabular, 0});
        runs.push_back({QStringLiteral(" matches"), mutedCaption, 0});
    }
    m_shareLine = new RiBaselineRow(runs);
    m_shareLine->setObjectName(QStringLiteral("ri-role-share-line"));
    col->addWidget(m_shareLine);
    col->addWidget(new PerfGap(8));
    PerfMeterConfig share;
    share.value = s.shareOf(m_in.totalMatches);
    share.height = 3;
    share.key = QStringLiteral("ri-role-share-meter");
    m_shareMeter = new PerfMeter(share);
    col->addWidget(m_shareMeter);

    col->addWidget(new PerfGap(14));
    col->addWidget(new PerfHairline(false));
    col->addWidget(new PerfGap(14));
    auto* rateHead = bare_layouts::hbox();
    rateHead->addWidget(new PerfEyebrow(QStringLiteral("Win rate")), 1, Qt::AlignVCenter);
    if (s.winRate.has_value() || s.heroGames() > 0) {
        m_wins = new PerfTag(QStringLiteral("%1W").arg(s.wins()), true, PerfTone::radiant, QStringLiteral("ri-role-wins"));
        m_losses = new PerfTag(QStringLiteral("%1L").arg(s.losses()), true, PerfTone::dire, QStringLiteral("ri-role-losses"));
        rateHead->addWidget(m_wins, 0, Qt::AlignVCenter);
        rateHead->addWidget(new PerfGap(4, Qt::Horizontal));
        rateHead->addWidget(m_losses, 0, Qt::AlignVCenter);
    }
    col->addLayout(rateHead);
    col->addWidget(new PerfGap(10));
    // Either the rate line and its meter are made or the message is, never both, so m_rateLine and
    // m_noRate are not set together.
    if (s.hasWinRate()) {
        const double rate = s.effectiveWinRate();
        // One colour serves both number and meter. The lambda captures it by value because the
        // style function can outlive this block.
        const QColor tone = winRateColor(rate);
        m_rateLine = new RiBaselineRow({{winRateText(rate), [tone](double t) { return bigNumber(t, tone); }, 0},
                                        {QStringLiteral("in this role"), mutedCaption, 6}});
        m_rateLine->setObjectName(QStringLiteral("ri-role-rate-line"));
        col->addWidget(m_rateLine);
        col->addWidget(new PerfGap(8));
        PerfMeterConfig meter;
        // The meter wants a fraction: 58.3 becomes 0.583, and a rate outside 0 to 100 is held at
        // the nearer end.
        meter.value = std::clamp(rate / 100.0, 0.0, 1.0);
        meter.color = tone;
        meter.height = 3;
        meter.key = QStringLiteral("ri-role-rate-meter");
        m_rateMeter = new PerfMeter(meter);
        col->addWidget(m_rateMeter);
    } else {
        m_noRate = mutedMessage(QStringLiteral("Not enough games in this role yet."), QStringLiteral("ri-role-no-rate"));
        col->addWidget(m_noRate);
    }
    QWidget* shown = panel(content, QStringLiteral("ri-role-card-share"));
    kit_a11y::setReadableCard(shown, spokenShare(m_in));
    return shown;
}

QWidget* RoleInsightsRoleCard::buildHeroesPanel() {
    auto* content = new QWidget;
    auto* col = bare_layouts::vbox(content);
    col->addWidget(new RiSideHeading(QStringLiteral("Top heroes"), QStringLiteral("By games played"),
                                     RiSideHeading::Tag{QStringLiteral("%1G").arg(m_in.summary.games), true, PerfTone::neutral}));
    col->addWidget(new PerfGap(12));
    auto* row = bare_layouts::hbox();
    // The number of slots comes from the inputs, not from the heroes at hand. With two heroes and
    // a count of 3, the third slot is an empty widget, so the two cards keep the width they would
    // have in a full row.
    const int slotCount = std::max(0, m_in.topHeroCount);
    for (int i = 0; i < slotCount; ++i) {
        if (i > 0) row->addWidget(new PerfGap(8, Qt::Horizontal));
        QWidget* cell;
        RiHeroCard* card = nullptr;
        if (std::size_t(i) < m_in.summary.heroes.size()) {
            card = new RiHeroCard(m_in.summary.heroes[std::size_t(i)]);
            cell = card;
        } else {
            cell = new QWidget;
            cell->setObjectName(QStringLiteral("ri-hero-slot-empty"));
        }
        // With the width hints ignored and a stretch of 1 each, the slots come out equally wide
        // whatever their contents ask for.
        cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(cell, 1);
        // An empty slot is recorded as nullptr, which keeps the indexes of m_slots in step with
        // the positions on screen; check an entry before using it.
        m_slots.append(card);
    }
    col->addLayout(row);
    QWidget* shown = panel(content, QStringLiteral("ri-role-card-heroes"));
    kit_a11y::setReadableCard(shown, spokenHeroes(m_in));
    return shown;
}
