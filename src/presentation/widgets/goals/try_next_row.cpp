/*
 * Shows hero suggestions for a role and keeps them in step with the card's inputs and an
 * asynchronously loaded file. A load hands its file to the row, which picks suggestions, logs the
 * new ones and builds a fresh box of entries; a tap on an entry goes back through the row to the
 * log and the card. A generation number ties each load to the latest request, so late answers are
 * dropped. Selection has to run before the rebuild, since the box is drawn from the stored
 * suggestions.
 */
#include "presentation/widgets/goals/try_next_row.h"

#include "presentation/widgets/custom/score_delta_tag.h"
#include "presentation/widgets/goals/goal_skin.h"
#include "presentation/widgets/goals/goal_text_runs.h"
#include "ui/pictures/hero_cover.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
using argb::c;

// The order counts too, because the selector takes its sources from the front of the list.
bool sameHeroes(const std::vector<RoleHeroStatsModel>& a, const std::vector<RoleHeroStatsModel>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].heroId() != b[i].heroId() || a[i].gamesPlayed() != b[i].gamesPlayed() || a[i].winRate() != b[i].winRate()) return false;
    return true;
}

// The row's dark box.
class DarkBox : public QWidget {
public:
    DarkBox() { setObjectName(QStringLiteral("goal-try-next-row")); }

protected:
    void paintEvent(QPaintEvent*) override {
        const double z = UiMetrics::of(this).zoom;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the one-pixel border inside the widget, where its outer half
        // would otherwise be clipped.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2 * z, 2 * z);
        p.fillPath(path, c(AppPalette::scaffold));
        p.setPen(QPen(c(AppPalette::outlineVariant), 1));
        p.drawPath(path);
    }
};
}  // namespace

// ---- entry ----

TryNextEntry::TryNextEntry(TryNextSuggestion suggestion, QString role, std::function<void(const TryNextSuggestion&, const QString&)> onTap,
                           QWidget* parent)
    : QWidget(parent), m_suggestion(std::move(suggestion)), m_role(std::move(role)), m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("goal-try-next-entry"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The shown texts are worked out once here and have to be set before accessibleText() and
    // restyle(), which both read them.
    m_name = tryNextDisplayName(m_suggestion.heroId, m_suggestion.heroDisplay);
    m_source = tryNextDisplayName(m_suggestion.sourceHeroId, m_suggestion.sourceHeroDisplay);
    m_reason = tryNextReasonText(m_suggestion.reason);
    m_rank = tryNextRankLabel(m_suggestion, m_role);
    setAccessibleName(accessibleText());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* portrait = new HeroPortrait(heroPictureAddress(m_suggestion.heroId), 32);
    portrait->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(portrait, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    m_line = new GoalTextRuns({}, true);
    m_line->setObjectName(QStringLiteral("goal-try-next-line"));
    col->addWidget(m_line);
    auto* reason = new KitText(m_reason, KitText::fixed(AppTheme::caption11Fixed().withColor(c(AppPalette::dim))),
                               KitTextOptions{Qt::AlignLeft | Qt::AlignTop, 1, false});
    reason->setObjectName(QStringLiteral("goal-try-next-reason"));
    // A long reason must not widen the row, so its width hint is ignored.
    reason->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    col->addWidget(reason);
    row->addLayout(col, 1);
    // Clicks and hover have to land on the entry itself, so every child, however deep, lets the
    // mouse through. This must come after the children are in the layout.
    for (QWidget* w : findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
    watchUiScale(this, [row](const UiMetrics& m) { row->setSpacing(qRound(m.logical(10))); });
    restyle();
}

// With a rank of 4 in soft_support this ends in " Number 4 soft support."; without a rank that
// sentence is left out.
QString TryNextEntry::accessibleText() const {
    QString t = m_name + QStringLiteral(" plays like ") + m_source + QStringLiteral(". ") + m_reason + QLatin1Char('.');
    if (m_suggestion.metaRank)
        t += QStringLiteral(" Number ") + QString::number(*m_suggestion.metaRank) + QLatin1Char(' ') +
             QString(m_role).replace(QLatin1Char('_'), QLatin1Char(' ')) + QLatin1Char('.');
    return t;
}

// Rebuilds all runs, since the hover colour is part of the name's style. The rank comes last, so
// it is the first to be lost when the line is too narrow. m_line has to exist before this is
// called.
void TryNextEntry::restyle() {
    TextStyle name = AppTheme::caption11Fixed().withColor(c(m_hovered ? AppPalette::primary : AppPalette::text));
    name.weight = 600;
    QList<GoalTextRun> runs{{m_name, name}, {QStringLiteral("  Plays like ") + m_source, AppTheme::caption11Fixed()}};
    if (m_rank) runs << GoalTextRun{QStringLiteral("  ") + *m_rank, GoalTag::styleFor(true)};
    m_line->setRuns(runs);
}

void TryNextEntry::setHovered(bool hovered) {
    if (m_hovered == hovered) return;
    m_hovered = hovered;
    restyle();
}

void TryNextEntry::enterEvent(QEnterEvent*) { setHovered(true); }
void TryNextEntry::leaveEvent(QEvent*) { setHovered(false); }

void TryNextEntry::mouseReleaseEvent(QMouseEvent* e) {
    // Acts on release, and only inside the entry, so a press can be cancelled by dragging away.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap) m_onTap(m_suggestion, m_name);
}

void TryNextEntry::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && m_onTap) {
        m_onTap(m_suggestion, m_name);
        return;
    }
    // Other keys, and the activating ones when there is no callback, go to the base class, which
    // lets them travel on to the parent.
    QWidget::keyPressEvent(e);
}

// ---- row ----

QCoro::Task<void> runTryNextLoad(QPointer<TryNextRow> row, TryNextLoader loader, QString role, int generation) {
    std::optional<SimilarHeroesFile> file;
    try {
        QCoro::Task<SimilarHeroesFile> pending = loader(role);
        SimilarHeroesFile loaded = co_await std::move(pending);
        file = std::move(loaded);
    } catch (...) {
        // A failed load counts as no file: the row stays empty.
    }
    if (row) row->fileArrived(generation, std::move(file));
}

TryNextRow::TryNextRow(QString role, std::vector<RoleHeroStatsModel> heroes, TryNextLoader loader, LogFn logEvent, HeroTapFn onHeroTap,
                       QWidget* parent)
    : QWidget(parent), m_role(std::move(role)), m_heroes(std::move(heroes)), m_loader(std::move(loader)), m_log(std::move(logEvent)),
      m_onHeroTap(std::move(onHeroTap)) {
    setObjectName(QStringLiteral("goal-try-next"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The layout has to be in place by now: rebuild() fetches it, and a load that finishes without
    // waiting calls rebuild() from inside this constructor.
    rebuild();
    load();
}

TryNextRow::~TryNextRow() = default;

void TryNextRow::setInputs(const QString& role, const std::vector<RoleHeroStatsModel>& heroes) {
    if (role != m_role) {
        m_role = role;
        m_heroes = heroes;
        // The old role's file and suggestions go before the rebuild, so the old box disappears at
        // once and is not shown under the new role while the load runs.
        m_file.reset();
        m_suggestions.clear();
        rebuild();
        load();
        return;
    }
    if (sameHeroes(heroes, m_heroes)) return;
    m_heroes = heroes;
    select();
    rebuild();
}

void TryNextRow::load() {
    // The number goes up even without a loader, so any load still running becomes outdated. After
    // a change from carry to mid, the carry answer comes back with 1 while the row is at 2, and is
    // ignored.
    const int generation = ++m_generation;
    if (!m_loader) return;
    runTryNextLoad(QPointer<TryNextRow>(this), m_loader, m_role, generation);
}

void TryNextRow::fileArrived(int generation, std::optional<SimilarHeroesFile> file) {
    // A load overtaken by a newer one, or one that brought nothing, changes nothing.
    if (generation != m_generation || !file) return;
    m_file = std::move(file);
    select();
    rebuild();
}

void TryNextRow::select() {
    // Without a file there is nothing to pick from; the suggestions are then picked when it
    // arrives.
    if (!m_file) return;
    try {
        m_suggestions = selectTryNextSuggestions(m_heroes, *m_file);
    } catch (...) {
        // If the selection throws, the row is treated as having no suggestions and the rebuild
        // draws nothing.
        m_suggestions.clear();
    }
    for (const TryNextSuggestion& s : m_suggestions) {
        // The key joins both heroes, as in "12:34". The set lives as long as the row, so picking
        // the same pair again after a new heroes list or role logs nothing more.
        const QString key = QString::number(s.heroId) + QLatin1Char(':') + QString::number(s.sourceHeroId);
        if (m_impressions.contains(key)) continue;
        m_impressions.insert(key);
        if (m_log)
            m_log(QStringLiteral("try_next_impression"),
                  {{QStringLiteral("hero_id"), s.heroId}, {QStringLiteral("role"), m_role}, {QStringLiteral("source_hero_id"), s.sourceHeroId}});
    }
}

std::optional<QString> TryNextRow::footerText() const { return m_file ? tryNextFooter(*m_file) : std::nullopt; }

// The event is logged before the card's action runs, and the row passes itself as the context
// widget.
void TryNextRow::tap(const TryNextSuggestion& s, const QString& name) {
    if (m_log)
        m_log(QStringLiteral("try_next_tap"),
              {{QStringLiteral("hero_id"), s.heroId}, {QStringLiteral("role"), m_role}, {QStringLiteral("source_hero_id"), s.sourceHeroId}});
    if (m_onHeroTap) m_onHeroTap(this, s.heroId, name);
}

QList<TryNextEntry*> TryNextRow::entries() const { return m_box ? m_box->findChildren<TryNextEntry*>() : QList<TryNextEntry*>(); }

// Replaces the whole box instead of updating entries. It reads m_file and m_suggestions, so both
// must be current.
void TryNextRow::rebuild() {
    auto* outer = static_cast<QVBoxLayout*>(layout());
    if (m_box) {
        m_box->hide();
        // Deletion waits for the event loop, so an entry survives if its own tap handler led to
        // this rebuild.
        m_box->deleteLater();
        m_box = nullptr;
        while (outer->count() > 0) {
            QLayoutItem* item = outer->takeAt(0);
            if (QWidget* w = item->widget(); w && w != m_box) w->deleteLater();
            delete item;
        }
    }
    // The gap is added only together with the box, so a row without suggestions takes up no
    // height.
    if (!m_file || m_suggestions.empty()) {
        updateGeometry();
        return;
    }
    outer->addWidget(goalGap(kTopSpacing));
    m_box = new DarkBox;
    m_column = new QVBoxLayout(m_box);
    auto* title = new KitText(QStringLiteral("Try next"), KitText::fixed([] {
                                  TextStyle t = AppTheme::caption11Fixed().withColor(c(AppPalette::dim));
                                  t.weight = 600;
                                  return t;
                              }()));
    title->setObjectName(QStringLiteral("goal-try-next-title"));
    m_column->addWidget(title);
    for (const TryNextSuggestion& s : m_suggestions)
        m_column->addWidget(new TryNextEntry(s, m_role, [this](const TryNextSuggestion& t, const QString& name) { tap(t, name); }));
    if (const std::optional<QString> footer = footerText()) {
        auto* f = new KitText(footer->toUpper(), KitText::fixed(GoalTag::styleFor(false).withColor(c(AppPalette::dim))),
                              KitTextOptions{Qt::AlignLeft | Qt::AlignTop, 1, false});
        f->setObjectName(QStringLiteral("goal-try-next-footer"));
        m_column->addWidget(f);
    }
    // The callback keeps this box's own layout, because m_column points to another one after the
    // next rebuild.
    QVBoxLayout* col = m_column;
    watchUiScale(m_box, [col](const UiMetrics& m) {
        col->setContentsMargins(m.pxMargins(12, 10));
        col->setSpacing(qRound(m.logical(8)));
    });
    outer->addWidget(m_box);
    updateGeometry();
}
