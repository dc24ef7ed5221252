/*
 * Builds two cards side by side: an identity card with avatar, name, last played line, rank and
 * coach summary, and an overall score card. The constructor does the work once from the
 * configuration; there is no setter, so new values need a new card. Static helpers turn the rank,
 * date and match count into text, and the same helpers feed both the visible labels and the
 * sentence for screen readers. The coach line is attached to an optional tour anchor on creation
 * and detached again in the destructor.
 */
#include "presentation/widgets/performance/profile_overview_card.h"

#include "presentation/widgets/common/kit_accessible.h"

#include "core/utils/icon_helpers.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/coach_line.h"
#include "presentation/widgets/common/custom_badge.h"
#include "presentation/widgets/common/kit_text.h"
#include "ui/pictures/hero_cover.h"
#include "presentation/widgets/performance/overall_score_card.h"
#include "presentation/widgets/performance/perf_skin.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QPainter>
#include <QRegularExpression>

using namespace PerfSkin;
using PerfColors::c;

namespace {
// Adds the tabular figures feature once, so digits take equal widths and a style that already has
// it is left as it is.
TextStyle tabular(TextStyle s) {
    if (!s.tabularFigures()) s.features << QStringLiteral("tnum");
    return s;
}

// The rank picture 48 high; an empty space of the same size when it cannot load. Our medals are
// drawn square, so the box is square.
class RankEmblem : public QWidget {
public:
    explicit RankEmblem(QString address, QWidget* parent = nullptr) : QWidget(parent), m_address(std::move(address)) {
        setObjectName(QStringLiteral("profile-rank-emblem"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Inside the constructor this call reaches RankEmblem's own sizeHint(). It starts the
        // picture request before the first paint; paintEvent() asks again with the size the layout
        // really gave.
        const int side = sizeHint().height();
        m_picture.show(this, m_address, QSizeF(side, side));
    }
    bool hasImage() const { return m_picture.hasPicture(); }
    QSize sizeHint() const override {
        // At a zoom of 1.25 the side is 60 pixels.
        const int side = qRound(48 * UiMetrics::of(this).zoom);
        return QSize(side, side);
    }
protected:
    void paintEvent(QPaintEvent*) override {
        // Asked at the size drawn and the screen's pixel ratio (asked again after a move).
        m_picture.show(this, m_address, QSizeF(size()));
        QPainter p(this);
        m_picture.paint(p, QRectF(rect()));
    }
private:
    QString m_address;
    HeroCover m_picture;
};

// Returns a block without a parent, which the layout it is added to takes over. Without a rank, or
// with a rank that has no icon address, the emblem and its gap are both left out, so the text
// column stands alone.
QWidget* rankBlock(std::optional<qint64> rank) {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("profile-rank-block"));
    block->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* row = bare_layouts::hbox(block);
    if (rank) {
        const std::optional<QString> icon = RankIconHelper::rankIcon(QString::number(*rank));
        if (icon && !icon->isEmpty()) {
            row->addWidget(new RankEmblem(*icon), 0, Qt::AlignVCenter);
            row->addWidget(new PerfGap(8, Qt::Horizontal));
        }
    }
    auto* col = new QWidget;
    auto* cl = bare_layouts::vbox(col);
    cl->setAlignment(Qt::AlignVCenter);
    auto* label = new KitText(QStringLiteral("RANK"), KitText::fixed(AppTheme::eyebrow11Fixed()), KitTextOptions::oneLine(Qt::AlignRight | Qt::AlignVCenter));
    label->setObjectName(QStringLiteral("profile-rank-label"));
    cl->addWidget(label, 0, Qt::AlignRight);
    const ProfileOverviewCard::RankText rt = ProfileOverviewCard::rankTextFor(rank);
    TextStyle nameStyle = tabular(AppTheme::title19Fixed());
    nameStyle.fontSize = 15;
    nameStyle.lineHeight = 19.0 / 15.0;
    nameStyle = nameStyle.withColor(rt.known ? c(0xFFC5DCFF) : c(0xFF7088A8));
    auto* name = new KitText(rt.text, KitText::fixed(nameStyle), KitTextOptions::oneLine(Qt::AlignRight | Qt::AlignVCenter));
    name->setObjectName(QStringLiteral("profile-rank-name"));
    cl->addWidget(name, 0, Qt::AlignRight);
    row->addWidget(col, 0, Qt::AlignVCenter);
    return block;
}
}  // namespace

ProfileOverviewCard::RankText ProfileOverviewCard::rankTextFor(std::optional<qint64> rank) {
    if (!rank) return {QStringLiteral("Unranked"), false};
    const std::optional<QString> name = RankIconHelper::rankNameForKey(QString::number(*rank));
    // A rank that the table does not know, or knows only by a blank name, reads the same as no
    // rank, and known stays false so the label takes the dimmer colour.
    if (!name || name->trimmed().isEmpty()) return {QStringLiteral("Unranked"), false};
    QString text = name->trimmed().toUpper();
    // A table that already writes the star ("Legend 4") keeps a single one.
    static const QRegularExpression trailingStar(QStringLiteral("\\s+\\d$"));
    // The star is taken off here and written again from the number below. With a table name of
    // "Legend 4" for rank 54, "LEGEND 4" becomes "LEGEND", then 54 mod 10 gives back "LEGEND 4".
    text.remove(trailingStar);
    if (*rank >= 10) {
        const qint64 star = *rank % 10;
        // A last digit of 0 or of 6 to 9 adds no star, so rank 80 shows its bare name.
        if (star >= 1 && star <= 5) text += QLatin1Char(' ') + QString::number(star);
    }
    return {text, true};
}

QString ProfileOverviewCard::lastPlayedLine(const std::optional<QString>& lastPlayed, int matchCount) {
    // A missing date and an empty one give the same wording.
    QString line = QStringLiteral("Last played ") + (lastPlayed && !lastPlayed->isEmpty() ? *lastPlayed : QStringLiteral("Not Available"));
    if (matchCount >= 1) line += QStringLiteral(" \u00B7 %1 matches in window").arg(matchCount);
    return line;
}

QString ProfileOverviewCard::spokenIdentity(const ProfileOverviewCardConfig& cfg) {
    // Turns the capitals of the visible label into a normal word for speech: "LEGEND 4" is said as
    // "Legend 4".
    QString rank = rankTextFor(cfg.rank).text.toLower();
    if (!rank.isEmpty()) rank[0] = rank[0].toUpper();
    // The three texts go into one arg() call, which fills the places in a single pass; a player
    // name that contains "%2" is therefore kept as it is. The middle dot of the visible line
    // becomes a comma.
    QString said = QStringLiteral("%1, rank %2, %3").arg(cfg.playerName, rank, lastPlayedLine(cfg.lastPlayed, cfg.matchCount).replace(QStringLiteral(" \u00B7 "), QStringLiteral(", ")));
    if (!cfg.summary.trimmed().isEmpty()) said += QStringLiteral(". Vexarin coach: ") + cfg.summary.trimmed();
    return said;
}

bool ProfileOverviewCard::showsDelta(const ProfileOverviewCardConfig& cfg) {
    // The direction must be known: an empty deltaUp hides the delta even when deltaText is set.
    return !cfg.deltaPlaceholder && !cfg.metricsHidden && cfg.deltaUp.has_value();
}

ProfileOverviewCard::ProfileOverviewCard(ProfileOverviewCardConfig config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("profile-overview-card"));

    m_identity = new PerfOutlinedCard;
    m_identity->setObjectName(QStringLiteral("profile-identity-card"));
    // Ignored leaves the card's own width hint out of the layout, so a long name or summary cannot
    // disturb the 9 : 5 split. The score card gets the same treatment below.
    m_identity->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* col = bare_layouts::vbox(m_identity);
    watchUiScale(m_identity, [col](const UiMetrics& m) {
        const int p = qRound(m.logical(20));
        col->setContentsMargins(p, p, p, p);
    });
    col->setAlignment(Qt::AlignTop);

    auto* top = new QWidget;
    auto* tl = bare_layouts::hbox(top);
    auto* avatar = new CustomProfileImage(m_config.photoUrl, 56, 56, false);
    avatar->setObjectName(QStringLiteral("profile-avatar"));
    tl->addWidget(avatar, 0, Qt::AlignVCenter);
    tl->addWidget(new PerfGap(16, Qt::Horizontal));
    auto* who = new QWidget;
    // The name column takes what the avatar and rank block leave over. Ignoring its width hint
    // lets a long name be cut short instead of pushing the rank out of the card.
    who->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* wl = bare_layouts::vbox(who);
    wl->setAlignment(Qt::AlignVCenter);
    auto* name = new KitText(m_config.playerName, KitText::fixed(AppTheme::title19Fixed()), KitTextOptions::oneLine());
    name->setObjectName(QStringLiteral("profile-player-name"));
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    wl->addWidget(name);
    wl->addWidget(new PerfGap(4));
    auto* last = new KitText(lastPlayedLine(m_config.lastPlayed, m_config.matchCount),
                             KitText::fixed(tabular(AppTheme::caption11Fixed()).withColor(c(0xFF7088A8))), KitTextOptions::oneLine());
    last->setObjectName(QStringLiteral("profile-last-played"));
    last->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    wl->addWidget(last);
    tl->addWidget(who, 1);
    tl->addWidget(new PerfGap(16, Qt::Horizontal));
    tl->addWidget(rankBlock(m_config.rank), 0, Qt::AlignVCenter);
    col->addWidget(top);
    col->addWidget(new PerfGap(16));
    col->addWidget(new PerfHairline(false));
    col->addWidget(new PerfGap(16));
    // The summary is the coach line's evidence paragraph, which wraps; its one-line message stays empty.
    m_coach = new CoachLine(std::nullopt, m_config.summary);
    m_coach->setObjectName(QStringLiteral("profile-coach-line"));
    // The anchor is not owned by the card, and the destructor uses it again, so it has to outlive
    // the card.
    if (m_config.summaryKey) m_config.summaryKey->attach(m_coach);
    col->addWidget(m_coach);
    col->addStretch(1);
    // Said text is built once from the same configuration as the labels, so the two agree.
    kit_a11y::setReadableCard(m_identity, spokenIdentity(m_config));

    OverallScoreCardConfig sc;
    sc.score = m_config.averageScore;
    sc.matchCount = m_config.matchCount;
    sc.deltaText = m_config.deltaText;
    sc.deltaUp = m_config.deltaUp;
    sc.showDelta = showsDelta(m_config);
    m_score = new OverallScoreCard(sc);
    m_score->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);

    auto* row = bare_layouts::hbox(this);
    // The stretch factors share the width left after the gap: 1416 pixels with a gap of 16 give
    // 900 and 500.
    row->addWidget(m_identity, 9);
    auto* gap = new QWidget;
    gap->setAttribute(Qt::WA_TransparentForMouseEvents);
    watchUiScale(gap, [gap](const UiMetrics& m) { gap->setFixedWidth(qRound(m.px(16))); });
    row->addWidget(gap);
    row->addWidget(m_score, 5);
}

ProfileOverviewCard::~ProfileOverviewCard() {
    // Done here because the coach line still exists at this point; child widgets are deleted
    // later, by the QWidget destructor.
    if (m_config.summaryKey) m_config.summaryKey->detach(m_coach);
}
