/*
 * Builds the goal-setting card of one role: a title, comfort heroes with an optional "try next"
 * row, meta picks and the areas to focus on. A new config passes through setConfig, which skips
 * the work when nothing shown has changed; otherwise rebuild throws away the old sections and
 * makes new ones. The meta picks section and the "try next" row survive a rebuild, so they are
 * detached before the clearing and put back afterwards. Hero tiles log a tap and open a portrait
 * dialog on the overlay host, and hover containers build their tooltips from values captured with
 * the tile.
 */
#include "presentation/widgets/goals/goal_setting_card.h"

#include "core/utils/icon_helpers.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/widgets/common/custom_container.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/focus_order.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/transparent_scroll.h"
#include "presentation/widgets/custom/custom_hover_container.h"
#include "presentation/widgets/custom/score_delta_tag.h"
#include "presentation/widgets/goals/goal_focus_verdict.h"
#include "presentation/widgets/goals/goal_skin.h"
#include "presentation/widgets/goals/goal_text_rules.h"
#include "presentation/widgets/goals/goal_text_runs.h"
#include "presentation/widgets/goals/try_next_row.h"
#include "ui/pictures/hero_cover.h"
#include "presentation/widgets/tour/tour_anchors.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/responsive_util.h"
#include "ui/theme/ui_scale.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>

namespace {
using argb::c;

// Outer side of a hero tile in design pixels, border included.
constexpr double kComfortTile = 64;
constexpr double kMetaTile = 52;

// A row of tiles that scrolls sideways when it is wider than the card.
class SideScroll : public QScrollArea {
public:
    explicit SideScroll(const QList<QWidget*>& items) {
        setObjectName(QStringLiteral("goal-hero-row"));
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The content is stretched to the viewport when there is room; the trailing stretch in the
        // row then takes the spare width and the tiles stay at the left.
        setWidgetResizable(true);
        clearScrollBackground(this);
        setFocusPolicy(Qt::NoFocus);
        QPalette clear = palette();
        clear.setColor(QPalette::Window, Qt::transparent);
        clear.setColor(QPalette::Base, Qt::transparent);
        setPalette(clear);
        viewport()->setPalette(clear);
        // Only the bar carries a sheet: on the area it would reach every tile of the row.
        horizontalScrollBar()->setStyleSheet(
            QStringLiteral("QScrollBar:horizontal { height: 4px; background: transparent; } QScrollBar::handle:horizontal { background: #29FFFFFF; }"));
        auto* content = new QWidget;
        m_row = new QHBoxLayout(content);
        m_row->setContentsMargins(0, 0, 0, 0);
        for (QWidget* w : items) m_row->addWidget(w, 0, Qt::AlignTop);
        m_row->addStretch(1);
        // The row lies on the card's own panel.
        setClearScrollWidget(this, content);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QHBoxLayout* row = m_row;
        watchUiScale(content, [row](const UiMetrics& m) { row->setSpacing(qRound(m.logical(10))); });
    }
    QSize sizeHint() const override {
        const QSize inner = widget()->sizeHint();
        // The extra 6 pixels leave room below the tiles for the 4-pixel scroll bar, so showing it
        // does not cover them.
        return QSize(inner.width(), inner.height() + 6);
    }
    // A minimum width of zero lets the card become narrower than its tiles. With the content's
    // width as minimum the row would widen the card instead of scrolling.
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

private:
    QHBoxLayout* m_row;
};

KitText* caption(const QString& text) {
    return new KitText(text, KitText::fixed(AppTheme::caption11Fixed()));
}

QWidget* column(const QList<QWidget*>& items, double spacing) {
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    for (QWidget* i : items) l->addWidget(i);
    watchUiScale(w, [l, spacing](const UiMetrics& m) { l->setSpacing(qRound(m.logical(spacing))); });
    return w;
}

// Surrounding spaces are accepted, so " 12 " gives 12. Text that is not a whole number, or one too
// large for 64 bits, gives 0.
qint64 idOf(const QString& entry) {
    bool ok = false;
    const qint64 id = entry.trimmed().toLongLong(&ok);
    return ok ? id : 0;
}

// The equal stretches on both sides keep the widget at its own width in the middle, where the bare
// column would give it the full width.
QWidget* centred(QWidget* w) {
    auto* box = new QWidget;
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->addStretch(1);
    l->addWidget(w);
    l->addStretch(1);
    return box;
}

// What the pointer resting on a comfort tile shows: the portrait, the name and the record.
// A large portrait of the tooltips: the picture, the hero's monogram until it arrives.
HeroPortrait* tooltipPortrait(const QString& image, const QString& monogram, double size) {
    auto* portrait = new HeroPortrait(image, size);
    if (!monogram.isEmpty()) portrait->setPlaceholderImage(monogram);
    return portrait;
}

QWidget* comfortTooltip(const QString& image, const QString& monogram, const QString& name, const RoleHeroStatsModel& h) {
    TextStyle nameStyle = AppTheme::title19Fixed().withColor(c(0xFFFFFFFF));
    auto* nameText = new KitText(name, KitText::fixed(nameStyle), KitTextOptions{Qt::AlignHCenter | Qt::AlignTop});
    nameText->setObjectName(QStringLiteral("goal-hover-name"));
    const TextStyle body = AppTheme::body13Fixed().withColor(c(AppPalette::text));
    // For 12 games and a win rate of 54 this reads "12M / 54.0%", with the percentage in its own
    // colour.
    auto* stats = new GoalTextRuns({{QString::number(h.gamesPlayed()) + QStringLiteral("M / "), body},
                                    {shortestDecimal(h.winRate()) + QLatin1Char('%'), body.withColor(c(AppPalette::good))}},
                                   true);
    stats->setObjectName(QStringLiteral("goal-hover-stats"));
    stats->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return column({centred(tooltipPortrait(image.isEmpty() ? goalAssetResource(QStringLiteral("assets/images/Background Image.png")) : image, monogram, 120)),
                   nameText, centred(stats)},
                  8);
}

QWidget* metaTooltip(const QString& image, const QString& monogram, const QString& name) {
    auto* nameText = new KitText(name, KitText::fixed(AppTheme::title19Fixed().withColor(c(0xFFFFFFFF))),
                                 KitTextOptions{Qt::AlignHCenter | Qt::AlignTop});
    nameText->setObjectName(QStringLiteral("goal-hover-name"));
    return column({centred(tooltipPortrait(image.isEmpty() ? goalAssetResource(kPortraitFallback) : image, monogram, 96)), nameText}, 8);
}

// The tap of a hero tile: the event, then the portrait.
std::function<void()> heroTap(QWidget** anchor, const GoalLogFn& log, const QString& image, const QString& monogram, const QString& name) {
    // The tile needs its tap handler at construction, before its own address exists. The handler
    // therefore holds a small heap cell that the caller fills with the tile afterwards, and that
    // is freed when the tile is destroyed.
    return [anchor, log, image, monogram, name] {
        if (log) log(QStringLiteral("b_hport_gsetting"), {{QStringLiteral("hero_name"), name}});
        // An empty image address is replaced by the fallback portrait here, at the tap, so the
        // tile itself still gets the empty address and shows its monogram.
        if (*anchor) showHeroPortrait(*anchor, image.isEmpty() ? goalAssetResource(kPortraitFallback) : image, name, monogram);
    };
}

// The portrait dialog's picture: the image cover-fitted in a square, asked at the square's size and
// the screen's pixel ratio. The placeholder drawing fills the square until the picture arrives.
class CoverImage : public QWidget {
public:
    CoverImage(QString address, QString placeholder, double size) : m_address(std::move(address)), m_placeholderAddress(std::move(placeholder)), m_size(size) {
        setObjectName(QStringLiteral("goal-portrait-image"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        ask();
    }
    QSize sizeHint() const override {
        const int s = qRound(m_size * UiMetrics::of(this).zoom);
        return QSize(s, s);
    }
    bool isEmpty() const { return !m_picture.hasPicture(); }

protected:
    void resizeEvent(QResizeEvent*) override { ask(); }
    void paintEvent(QPaintEvent*) override {
        // A move to a screen of another pixel ratio asks again at that ratio; otherwise nothing new.
        ask();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        const double z = UiMetrics::of(this).zoom;
        clip.addRoundedRect(QRectF(rect()), 2 * z, 2 * z);
        p.setClipPath(clip);
        // The placeholder is tried when the picture draws nothing, and the flat fill appears when
        // neither can be drawn.
        if (m_picture.paint(p, QRectF(rect())) || m_placeholder.paint(p, QRectF(rect()))) return;
        p.fillRect(rect(), c(0xFF1E293B));
    }

private:
    void ask() {
        // Before layout the square asks at its own size; a resize asks again at the size it got.
        const QSizeF box = testAttribute(Qt::WA_Resized) && !size().isEmpty() ? QSizeF(size()) : QSizeF(sizeHint());
        // The alignment matches the one the hero tiles give their portraits, so the dialog shows
        // the same part of the picture.
        m_picture.show(this, m_address, box, QPointF(0, -0.6));
        m_placeholder.show(this, m_placeholderAddress, box);
    }
    QString m_address;
    QString m_placeholderAddress;
    double m_size;
    HeroCover m_picture;
    HeroCover m_placeholder;
};
}  // namespace

QString goalHeroName(qint64 heroId) {
    // An absent entry, one that is not an object, and a name that is missing or not a string all
    // end in the fallback text below.
    if (const std::optional<Json> info = HeroIconHelper::heroInfo(heroId); info && info->is_object()) {
        const auto it = info->find("hero_name");
        if (it != info->end() && it->is_string()) return QString::fromStdString(it->get<std::string>());
    }
    return QStringLiteral("Unknown Hero");
}

QString goalHeroImage(qint64 heroId) { return heroPictureAddress(heroId); }

QString goalHeroMonogram(qint64 heroId) { return heroMonogramAddress(heroId); }

QString shortestDecimal(double value) {
    // Infinity and NaN leave here, because the text "inf" has neither a point nor an exponent and
    // would come out as "inf.0".
    if (!std::isfinite(value)) return QString::number(value);
    char buf[64];
    // Without a precision to_chars writes the shortest text that reads back as the same double,
    // which fits well within 64 characters.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    QString t = QString::fromLatin1(buf, int(res.ptr - buf));
    // Whole numbers get a decimal, so 54 becomes "54.0"; 52.38 and exponent forms such as "1e+300"
    // stay as they are.
    if (!t.contains(QLatin1Char('.')) && !t.contains(QLatin1Char('e'))) t += QStringLiteral(".0");
    return t;
}

// Returns the frame handed to the overlay host, or null when there is no context widget or no host
// for it. Both tests come before anything is created, so an early return leaves no widgets behind.
QWidget* showHeroPortrait(QWidget* context, const QString& image, const QString& name, const QString& placeholder) {
    if (!context) return nullptr;
    OverlayHost* host = OverlayHost::of(context);
    if (!host) return nullptr;
    const bool desktop = ResponsiveUtil::instance().isDesktop(context);
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("goal-portrait-dialog"));
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    const Qt::Alignment align = desktop ? Qt::AlignHCenter : Qt::AlignLeft;
    col->addWidget(new CoverImage(image, placeholder, 360), 0, align);
    auto* nameText = new KitText(name, KitText::fixed(DisplayStyles::displayHeadline70TextStyle()),
                                 KitTextOptions{(desktop ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop});
    nameText->setObjectName(QStringLiteral("goal-portrait-name"));
    col->addWidget(nameText, 0, align);
    watchUiScale(inner, [col](const UiMetrics& m) { col->setSpacing(qRound(m.logical(16))); });

    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("goal-portrait-frame"));
    auto* stack = new QVBoxLayout(frame);
    stack->setContentsMargins(0, 0, 0, 0);
    CustomContainerConfig cc;
    auto* container = new CustomContainer(inner, cc);
    stack->addWidget(container);
    auto* close = new DialogCloseButton(frame);
    close->setObjectName(QStringLiteral("goal-portrait-close"));
    // The close button sits over the container's top-right corner.
    class Corner : public QObject {
    public:
        // The helper is a child of the frame, so it goes away together with the widget it watches.
        Corner(QWidget* frame, QWidget* button) : QObject(frame), m_frame(frame), m_button(button) { frame->installEventFilter(this); }
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Resize || e->type() == QEvent::Show) {
                const double z = UiMetrics::of(m_frame).zoom;
                const QSize s = m_button->sizeHint();
                // The button is not in a layout and has to be placed by hand at each resize. At
                // zoom 1, a frame 400 wide and a button 32 wide give x = 400 - 32 - 12 = 356.
                m_button->setGeometry(m_frame->width() - s.width() - qRound(12 * z), qRound(12 * z), s.width(), s.height());
                m_button->raise();
            }
            // Returning false passes the event on, so the frame still handles its own resize and
            // show.
            return false;
        }

    private:
        QWidget* m_frame;
        QWidget* m_button;
    };
    new Corner(frame, close);
    host->showDialog(frame);
    return frame;
}

// ---- tile ----

GoalHeroTile::GoalHeroTile(QString imagePath, QString placeholderPath, std::optional<QString> tag, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_image(std::move(imagePath)), m_tag(std::move(tag)), m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("goal-hero-tile"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // A tile that opens something takes the keyboard like a button.
    if (m_onTap) {
        setFocusPolicy(Qt::StrongFocus);
        focus_ring::setShape(this, {}, 2);
    }
    // Two design pixels less than the tile leave room for the one-pixel border on each side.
    auto* portrait = new HeroPortrait(m_image, kComfortTile - 2, std::nullopt, QPointF(0, -0.6), this);
    if (!placeholderPath.isEmpty()) portrait->setPlaceholderImage(placeholderPath);
    // Mouse events pass through the portrait to the tile, which handles the release and draws the
    // hover border; the tag below needs the same.
    portrait->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_portrait = portrait;
    if (m_tag) {
        m_tagWidget = new GoalTag(*m_tag, true, c(AppPalette::scaffold), this);
        m_tagWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

// The cast relies on the constructor having stored a HeroPortrait in this member.
bool GoalHeroTile::showsPlaceholder() const { return static_cast<HeroPortrait*>(m_portrait)->showsPlaceholder(); }
bool GoalHeroTile::showsMonogram() const { return static_cast<HeroPortrait*>(m_portrait)->showsPlaceholderImage(); }

QSize GoalHeroTile::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    // Room above and to the right for the tag that overlaps the corner.
    const int s = qRound(m.logical(kComfortTile));
    // At scale 1 a tagged tile is 72 by 72 and an untagged one 64 by 64. resizeEvent and
    // paintEvent repeat this offset, so the three must stay in step.
    const int extra = m_tagWidget ? qRound(m.logical(8)) : 0;
    return QSize(s + extra, s + extra);
}

void GoalHeroTile::resizeEvent(QResizeEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const int extra = m_tagWidget ? qRound(m.logical(8)) : 0;
    const int s = qRound(m.logical(kComfortTile));
    // The portrait sits one pixel inside the border that paintEvent draws, below the strip kept
    // free for the tag.
    m_portrait->setGeometry(1, extra + 1, s - 2, s - 2);
    if (m_tagWidget) {
        const QSize t = m_tagWidget->sizeHint();
        // The tag is flush with the widget's top-right corner, so it overhangs the square by the
        // extra strip and covers part of its corner.
        m_tagWidget->setGeometry(width() - t.width(), 0, t.width(), t.height());
        m_tagWidget->raise();
    }
}

void GoalHeroTile::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const int extra = m_tagWidget ? qRound(m.logical(8)) : 0;
    const int s = qRound(m.logical(kComfortTile));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A tile without a tap handler keeps the plain outline under the pointer, as a lit one would
    // promise an action.
    const bool lit = m_hovered && m_onTap;
    p.setPen(QPen(c(lit ? AppPalette::primary : AppPalette::outline), 1));
    // The half-pixel offsets put the one-pixel line on whole pixels, which keeps its straight
    // sides sharp.
    p.drawRoundedRect(QRectF(0.5, extra + 0.5, s - 1, s - 1), 2 * m.zoom, 2 * m.zoom);
}

void GoalHeroTile::enterEvent(QEnterEvent*) {
    m_hovered = true;
    update();
}
void GoalHeroTile::leaveEvent(QEvent*) {
    m_hovered = false;
    update();
}
void GoalHeroTile::mouseReleaseEvent(QMouseEvent* e) {
    // The release has to fall inside the tile, so a press can be called off by dragging away
    // before letting go.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
}

void GoalHeroTile::keyPressEvent(QKeyEvent* e) {
    // Keys that are not a press, or that reach a tile with nothing to open, go to the base class
    // so that they can travel on to the parent.
    if (m_onTap && focus_order::isPressKey(e)) return tap();
    QWidget::keyPressEvent(e);
}

// ---- meta picks ----

GoalMetaPickSection::GoalMetaPickSection(std::optional<MetaDataModel> metaData, QString role, GoalLogFn log, QWidget* parent)
    : QWidget(parent), m_log(std::move(log)) {
    setObjectName(QStringLiteral("goal-meta-picks"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    // The first call finds no body and so builds one, even when there are no picks.
    setInputs(std::move(metaData), std::move(role));
}

// Works out the picks for the role and rebuilds the tiles when the list differs from the one
// shown. No data, a role without an entry and a role title that makes the normalising throw all
// give an empty list, shown as a line of text.
void GoalMetaPickSection::setInputs(std::optional<MetaDataModel> metaData, QString role) {
    m_meta = std::move(metaData);
    m_role = std::move(role);
    QStringList picks;
    if (m_meta) {
        try {
            const QString key = normalizeRoleTitle(m_role);
            if (const QStringList* list = m_meta->metaHeroes().find(key)) picks = *list;
        } catch (...) {
        }
    }
    // The card hands its inputs over again at every change of the coached session (a match start
    // among them); the same picks keep the tiles the player may be pointing at.
    const bool same = m_body && picks == m_picks;
    m_picks = picks;
    // The event is logged once in the life of the section, at the first list that is not empty; an
    // empty list does not use it up.
    if (!m_logged && !m_picks.isEmpty()) {
        m_logged = true;
        if (m_log) m_log(QStringLiteral("data_recherolist"), {{QStringLiteral("role"), m_role}, {QStringLiteral("hero_ids"), m_picks.join(QLatin1Char(','))}});
    }
    if (!same) rebuild();
}

// The search goes through all levels, since the tiles sit inside the scroll area and their hover
// containers. Starting at the current body leaves out an old one that still waits for deletion.
QList<GoalHeroTile*> GoalMetaPickSection::tiles() const { return m_body ? m_body->findChildren<GoalHeroTile*>() : QList<GoalHeroTile*>(); }

void GoalMetaPickSection::rebuild() {
    if (m_body) {
        // deleteLater waits for the event loop, and until then the old body would take up room
        // beside the new one; a hidden widget takes none in the layout.
        m_body->hide();
        m_body->deleteLater();
    }
    auto* heading = new QWidget;
    auto* hl = new QHBoxLayout(heading);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(new GoalEyebrow(QStringLiteral("Meta pick")));
    // Nothing is recommended when there are no picks: the tag would say otherwise.
    if (!m_picks.isEmpty()) {
        auto* tag = new GoalTag(QStringLiteral("Recommended"), false);
        tag->setObjectName(QStringLiteral("goal-meta-recommended"));
        hl->addWidget(tag);
    }
    hl->addStretch(1);
    watchUiScale(heading, [hl](const UiMetrics& m) { hl->setSpacing(qRound(m.logical(8))); });
    QWidget* content = nullptr;
    if (m_picks.isEmpty()) {
        content = caption(QStringLiteral("No meta recommendations available"));
        content->setObjectName(QStringLiteral("goal-meta-empty"));
    } else {
        QList<QWidget*> items;
        for (const QString& entry : m_picks) {
            const qint64 id = idOf(entry);
            const QString name = goalHeroName(id);
            const QString image = goalHeroImage(id);
            const QString monogram = goalHeroMonogram(id);
            // The cell starts as null and gets the tile right after construction, which gives the
            // tap handler its anchor.
            auto** anchor = new QWidget*(nullptr);
            auto* tile = new GoalHeroTile(image, monogram, std::nullopt, heroTap(anchor, m_log, image, monogram, name));
            tile->setAccessibleName(name + QStringLiteral(", open the portrait"));
            *anchor = tile;
            // The cell has no owner of its own, so the tile's destruction frees it.
            QObject::connect(tile, &QObject::destroyed, [anchor] { delete anchor; });
            // The tooltip is built later, so its function holds copies of the address, monogram
            // and name and does not depend on the loop's variables.
            items << new CustomHoverContainer(tile, [image, monogram, name] { return metaTooltip(image, monogram, name); }, 200.0);
        }
        content = new SideScroll(items);
    }
    m_body = column({heading, content}, 8);
    layout()->addWidget(m_body);
}

// ---- card ----

GoalSettingCard::GoalSettingCard(GoalSettingCardConfig config, GoalLogFn log, GoalSettingProvider* goals, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_log(std::move(log)), m_goals(goals) {
    setObjectName(QStringLiteral("goal-setting-card"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new GoalPanel;
    outer->addWidget(panel);
    m_column = new QVBoxLayout(panel);
    QVBoxLayout* col = m_column;
    watchUiScale(panel, [col](const UiMetrics& m) {
        col->setContentsMargins(m.pxMargins(20, 20));
        col->setSpacing(qRound(m.logical(20)));
    });
    // Made once, before the first rebuild, which detaches it and then places it in the column.
    // Keeping the same object across rebuilds also keeps its tiles and its record of having
    // logged.
    m_metaPicks = new GoalMetaPickSection(m_config.metaData, m_config.role, m_log);
    if (m_goals)
        connect(m_goals, &GoalSettingProvider::changed, this, [this] { m_metaPicks->setInputs(m_config.metaData, m_config.role); });
    rebuild();
}

GoalSettingCard::~GoalSettingCard() = default;

namespace {
// What a card shows of its config; the title and loader functions are the same for the same role.
bool sameShownFields(const GoalSettingCardConfig& a, const GoalSettingCardConfig& b) {
    // A config field that the card starts to show has to join this comparison, or a change to it
    // alone would leave the old content on screen.
    if (a.role != b.role || a.focusAreas != b.focusAreas || a.focusAreasLoading != b.focusAreasLoading ||
        a.totalMatches != b.totalMatches || a.comfortHeroesKey != b.comfortHeroesKey || a.metaPicksKey != b.metaPicksKey ||
        a.areasToFocusKey != b.areasToFocusKey || a.heroes.size() != b.heroes.size() || a.metaData.has_value() != b.metaData.has_value())
        return false;
    // The sizes were found equal above, so the index is valid in both lists. Order counts: the
    // same heroes in another order are a change.
    for (size_t i = 0; i < a.heroes.size(); ++i)
        if (a.heroes[i].toJson() != b.heroes[i].toJson()) return false;
    // Both sides have metadata or neither has, as tested above, so one check covers both
    // dereferences.
    return !a.metaData || a.metaData->toJson() == b.metaData->toJson();
}
}  // namespace

void GoalSettingCard::setConfig(GoalSettingCardConfig config) {
    // The goals page hands its cards a new config on every change of the coached session (a match
    // start, a webhook post): rebuilding unchanged cards cost tens of milliseconds on the UI thread
    // each time, while the webhook's next answers waited.
    const bool same = sameShownFields(m_config, config);
    // The comparison needs the old config and therefore comes before this move. The new one is
    // stored even when nothing shown differs, so a later rebuild uses its title function.
    m_config = std::move(config);
    if (same) return;
    // Updates the kept section first; rebuild then moves it into the new column without touching
    // its content.
    m_metaPicks->setInputs(m_config.metaData, m_config.role);
    rebuild();
}

// The block is hidden for a role with heroes but few matches: 5 matches and two heroes hide it, 6
// show it. Without heroes it appears at any count, to hold the role's meta picks or the note that
// none were played.
bool GoalSettingCard::showsComfortBlock() const { return m_config.totalMatches > 5 || m_config.heroes.empty(); }

QStringList GoalSettingCard::metaFallback() const {
    if (!m_config.heroes.empty() || !m_config.metaData || m_config.role.isEmpty()) return {};
    const QStringList* list = m_config.metaData->metaHeroes().find(m_config.role);
    // At most the first three entries are returned; a shorter list comes back whole and a missing
    // one as empty.
    return list ? list->mid(0, 3) : QStringList();
}

QList<GoalHeroTile*> GoalSettingCard::comfortTiles() const { return m_comfort ? m_comfort->findChildren<GoalHeroTile*>() : QList<GoalHeroTile*>(); }
QList<CustomHoverContainer*> GoalSettingCard::comfortHovers() const {
    return m_comfort ? m_comfort->findChildren<CustomHoverContainer*>() : QList<CustomHoverContainer*>();
}

// Chooses one of three contents: up to three played heroes, dimmed meta picks when none were
// played, or a line of text when there are no picks either.
QWidget* GoalSettingCard::buildComfort() {
    const QStringList fallback = metaFallback();
    QList<QWidget*> parts;
    if (m_config.heroes.empty() && !fallback.isEmpty()) {
        parts << new GoalEyebrow(QStringLiteral("Meta picks for this role"));
        QList<QWidget*> tiles;
        for (const QString& entry : fallback) {
            // With an empty tap handler the tile takes no keyboard focus and keeps the arrow
            // cursor.
            auto* tile = new GoalHeroTile(goalHeroImage(idOf(entry)), goalHeroMonogram(idOf(entry)), std::nullopt, {});
            // Dimmed tile by tile: an effect over a scrolling row does not paint reliably.
            auto* dim = new QGraphicsOpacityEffect(tile);
            dim->setOpacity(0.85);
            tile->setGraphicsEffect(dim);
            tiles << tile;
        }
        auto* row = new SideScroll(tiles);
        row->setObjectName(QStringLiteral("goal-meta-fallback"));
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The fallback tiles are for looking at, so the row and everything in it let the mouse
        // through.
        for (QWidget* w : row->findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
        parts << row;
    } else {
        parts << new GoalEyebrow(QStringLiteral("Comfort heroes"));
        if (m_config.heroes.empty()) {
            auto* none = caption(QStringLiteral("No heroes played in this role"));
            none->setObjectName(QStringLiteral("goal-no-heroes"));
            parts << none;
        } else {
            QList<QWidget*> tiles;
            for (size_t i = 0; i < m_config.heroes.size() && i < 3; ++i) {
                // The tooltip function keeps this copy, so it can still be called after the config
                // has been replaced.
                const RoleHeroStatsModel h = m_config.heroes[i];
                const QString name = goalHeroName(h.heroId());
                const QString image = goalHeroImage(h.heroId());
                const QString monogram = goalHeroMonogram(h.heroId());
                auto** anchor = new QWidget*(nullptr);
                // The tag rounds to whole percent, so 54.6 reads "55%", while the tooltip shows
                // the unrounded value.
                auto* tile = new GoalHeroTile(image, monogram, QString::number(std::lround(h.winRate())) + QLatin1Char('%'),
                                              heroTap(anchor, m_log, image, monogram, name));
                tile->setAccessibleName(name + QStringLiteral(", ") + *tile->tag() + QStringLiteral(" win rate, open the portrait"));
                *anchor = tile;
                QObject::connect(tile, &QObject::destroyed, [anchor] { delete anchor; });
                tiles << new CustomHoverContainer(tile, [image, monogram, name, h] { return comfortTooltip(image, monogram, name, h); });
            }
            parts << new SideScroll(tiles);
        }
    }
    QWidget* section = column(parts, 10);
    section->setObjectName(QStringLiteral("goal-comfort-heroes"));
    return section;
}

QWidget* GoalSettingCard::buildAreas() {
    auto* title = new KitText(QStringLiteral("Areas to focus on"), KitText::fixed(AppTheme::title19Fixed()));
    QList<QWidget*> parts{title};
    // Loading takes precedence, so areas already in the config stay out of sight until it ends.
    if (m_config.focusAreasLoading) {
        auto* loading = caption(QStringLiteral("Loading..."));
        loading->setObjectName(QStringLiteral("goal-areas-loading"));
        parts << loading;
    } else {
        QStringList items;
        // Metric identifiers become readable words before the verdict splits the text into
        // sentences.
        for (const QString& a : m_config.focusAreas) items << humaniseMetricIdentifiers(a);
        if (items.isEmpty()) items << QStringLiteral("No focus areas available");
        for (const QString& item : items) parts << new GoalFocusVerdict(item);
    }
    QWidget* section = column(parts, 10);
    section->setObjectName(QStringLiteral("goal-areas-to-focus"));
    return section;
}

// Creates, updates or removes the "try next" row to suit the config. The row is wanted with heroes
// and more than 5 matches, and it also needs a role title that can be normalised; if that throws,
// the role stays unset and an existing row is removed.
void GoalSettingCard::syncTryNext() {
    const bool wanted = showsComfortBlock() && !m_config.heroes.empty();
    std::optional<QString> role;
    if (wanted) {
        try {
            role = normalizeRoleTitle(m_config.role);
        } catch (...) {
        }
    }
    if (!role) {
        if (m_tryNext) {
            m_tryNext->hide();
            m_tryNext->deleteLater();
            // Cleared at once, so rebuild does not put a row that awaits deletion into the new
            // block.
            m_tryNext = nullptr;
        }
        return;
    }
    if (m_tryNext) {
        // An existing row takes the new role and heroes in place. The loader was handed over when
        // the row was made, so a different one in a later config does not reach it.
        m_tryNext->setInputs(*role, m_config.heroes);
        return;
    }
    QPointer<GoalSettingCard> self(this);
    m_tryNext = new TryNextRow(*role, m_config.heroes, m_config.tryNextLoader, m_log, [](QWidget* context, qint64 heroId, const QString& name) {
        const QString image = goalHeroImage(heroId);
        showHeroPortrait(context, image.isEmpty() ? goalAssetResource(kPortraitFallback) : image, name, goalHeroMonogram(heroId));
    });
}

// Replaces the card's content. The order matters: keep the surviving parts out of the old tree,
// clear the column, then fill it from top to bottom and attach the tour anchors last.
void GoalSettingCard::rebuild() {
    // Detach the kept parts before the rest is thrown away.
    m_metaPicks->setParent(nullptr);
    // Runs before the clearing, so a row no longer wanted is dropped and a new or kept one is
    // ready for the block below.
    syncTryNext();
    // The row is a child of the old block, and deleting that block would delete the row with it.
    if (m_tryNext) m_tryNext->setParent(nullptr);
    while (m_column->count() > 0) {
        QLayoutItem* item = m_column->takeAt(0);
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        // Deleting a layout item leaves its widget alive, which is why the widget was scheduled
        // for deletion separately.
        delete item;
    }
    // The old section is about to be deleted. When no new block is built the pointer stays null,
    // and the tile and hover lists come back empty.
    m_comfort = nullptr;
    m_title = m_config.title ? m_config.title() : nullptr;
    if (m_title) m_column->addWidget(m_title);
    if (showsComfortBlock()) {
        auto* block = new QWidget;
        auto* bl = new QVBoxLayout(block);
        bl->setContentsMargins(0, 0, 0, 0);
        bl->setSpacing(0);
        m_comfort = buildComfort();
        bl->addWidget(m_comfort);
        if (m_tryNext) {
            bl->addWidget(m_tryNext);
            // Changing a widget's parent hides it, so the kept row has to be shown again; the same
            // goes for the meta picks below.
            m_tryNext->show();
        }
        m_column->addWidget(block);
    }
    m_column->addWidget(m_metaPicks);
    m_metaPicks->show();
    m_areas = buildAreas();
    m_column->addWidget(m_areas);
    // The comfort and areas widgets are new after each rebuild, so the anchors must be attached
    // again or they would refer to the discarded ones.
    attachAnchors();
}

void GoalSettingCard::attachAnchors() {
    // An anchor can be set while the comfort block is hidden, so the widget is tested too; the
    // other two sections exist after every rebuild.
    if (m_config.comfortHeroesKey && m_comfort) m_config.comfortHeroesKey->attach(m_comfort);
    if (m_config.metaPicksKey) m_config.metaPicksKey->attach(m_metaPicks);
    if (m_config.areasToFocusKey) m_config.areasToFocusKey->attach(m_areas);
}
