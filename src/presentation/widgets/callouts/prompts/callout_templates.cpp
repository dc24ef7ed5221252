/*
 * Offers a fixed list of ready-made call-outs and returns the one picked. Two small builders fill
 * the triggers of the list's entries, one for clock times and one for match conditions. The
 * library widget draws a tappable row per entry and reports the row's index, or nothing for Close,
 * through its callback. The coroutine at the end carries that index through the overlay route as a
 * variant and turns it back into a template, so an entry's position in the list is its identity
 * while the dialog is open.
 */
#include "presentation/widgets/callouts/prompts/callout_templates.h"

#include "presentation/widgets/callouts/callout_tab_support.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/ui_scale.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

using namespace callout_tabs;

namespace {
// Times are seconds of match time, and a call-out without `every` carries no repeat. The shrine
// entry's 820, 420, 2400 means 13:40, then steps of seven minutes to 1240, 1660 and 2080; the next
// step, 2500, lies past the limit. The role is fixed to "all".
CustomPrompt timed(const char* text, int at, std::optional<int> every = std::nullopt, std::optional<int> until = std::nullopt) {
    CustomPrompt p;
    p.text = QString::fromUtf8(text);
    p.trigger.type = QStringLiteral("time");
    p.trigger.atTimeSeconds = at;
    p.trigger.countdown = false;
    p.trigger.repeatIntervalSeconds = every;
    p.trigger.repeatUntilSeconds = until;
    p.roles = {QStringLiteral("all")};
    return p;
}

// Builds a trigger with exactly one condition. The last four numbers are easy to swap because they
// are all plain ints: 300, 3, 15, 600 in the gold entry means rearm after 300 seconds, at most 3
// fires per match, a duration of 15 seconds, and a start at 600 seconds.
CalloutConditionalTemplate smart(const char* text, QStringList roles, const char* fact, const char* op, int value, int rearm, int maxFires,
                                 int hold, int from) {
    CalloutConditionalTemplate t;
    t.text = QString::fromUtf8(text);
    t.roles = std::move(roles);
    RuleCondition c;
    c.fact = QString::fromLatin1(fact);
    c.op = QString::fromLatin1(op);
    c.value = value;
    t.trigger.conditions = {c};
    t.trigger.rearmSeconds = rearm;
    t.trigger.maxFiresPerMatch = maxFires;
    t.trigger.durationSeconds = hold;
    t.trigger.fromSeconds = from;
    return t;
}

// One entry: title over description, and the kind on a faint tag at the right.
class TemplateEntry : public QWidget {
public:
    TemplateEntry(const CalloutTemplate& t, std::function<void()> onTap) : m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("callout-template-entry"));
        setAccessibleName(t.title);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // The background depends on underMouse(), so the row has to repaint when the pointer
        // enters or leaves; this attribute makes Qt do that.
        setAttribute(Qt::WA_Hover);
        auto* row = bare_layouts::hbox(this);
        watchUiScale(this, [row](const UiMetrics& m) {
            row->setContentsMargins(qRound(m.px(8)), qRound(m.px(12)), qRound(m.px(8)), qRound(m.px(12)));
            row->setSpacing(qRound(m.px(16)));
        });
        auto* texts = bare_layouts::vbox();
        auto* title = new KitText(t.title, textStyle(AppTheme::title16, QColor::fromRgba(SettingsColors::bright)), {}, this);
        title->setObjectName(QStringLiteral("callout-template-title"));
        texts->addWidget(title);
        // Set once at the scale in force during construction, unlike the margins above, which are
        // set through watchUiScale.
        texts->addSpacing(px(this, 2));
        texts->addWidget(new KitText(t.description, textStyle(AppTheme::caption11), {}, this));
        row->addLayout(texts, 1);
        auto* tag = new SettingsTag(t.isTimed() ? QStringLiteral("Timed") : QStringLiteral("Smart"), QColor::fromRgba(SettingsColors::hairline), this);
        tag->setObjectName(QStringLiteral("callout-template-kind"));
        tag->setAccessibleName(t.isTimed() ? QStringLiteral("Timed") : QStringLiteral("Smart"));
        row->addWidget(tag, 0, Qt::AlignVCenter);
    }
protected:
    void paintEvent(QPaintEvent*) override {
        // Keyboard focus gets the same highlight as hovering, so a row reached with Tab is
        // visible.
        if (!underMouse() && !hasFocus()) return;
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(SettingsColors::raised));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Acting on release inside the row lets the user cancel by dragging off it before letting
        // go.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap) m_onTap();
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Keys other than these three go to the base class, which leaves them unhandled so that
        // parents such as the dialog can still react.
        if (m_onTap && (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) return m_onTap();
        QWidget::keyPressEvent(e);
    }
private:
    std::function<void()> m_onTap;
};
}  // namespace

// Each entry fills one of the two trigger slots and leaves the other as nullopt: the timed prompt
// comes third, the condition fourth. The last-hit entry needs its start at 600 seconds, since at
// the beginning of a match everyone is below 40 last hits.
const QList<CalloutTemplate> kCalloutTemplates{
    {QStringLiteral("Tormentor check"), QStringLiteral("A reminder at twenty minutes, when Tormentor spawns."),
     timed("tormentor is up, plan it with your team", 1200), std::nullopt},
    {QStringLiteral("Shrine of Wisdom rotations"), QStringLiteral("From the second shrine on, every seven minutes until late game."),
     timed("shrine of wisdom is coming up, be ready to rotate", 820, 420, 2400), std::nullopt},
    {QStringLiteral("Map-check habit"), QStringLiteral("Every five minutes from twelve minutes on."),
     timed("check the map and count the missing heroes", 720, 300, 2400), std::nullopt},
    {QStringLiteral("Sitting on gold"), QStringLiteral("Speaks when you hold a big pile of unspent gold in the mid game."), std::nullopt,
     smart("you are sitting on a lot of gold, spend it", {QStringLiteral("all")}, "player.gold", "gte", 2500, 300, 3, 15, 600)},
    {QStringLiteral("Last-hit pace check"), QStringLiteral("Speaks after ten minutes if your last hits are behind pace (cores)."), std::nullopt,
     smart("your last hits are low, focus on farming", {QStringLiteral("carry"), QStringLiteral("mid")}, "player.last_hits", "lt", 40, 600, 2, 0,
           600)},
};

CalloutTemplateLibrary::CalloutTemplateLibrary(std::function<void(std::optional<int>)> done, QWidget* parent)
    : QWidget(parent), m_done(std::move(done)) {
    setObjectName(QStringLiteral("callout-template-library"));
    auto* list = new QWidget;
    auto* col = bare_layouts::vbox(list);
    for (int i = 0; i < kCalloutTemplates.size(); ++i) {
        if (i > 0) col->addWidget(new SettingsHairline(list));
        // The index is captured by value, so each row keeps its own number after the loop moves
        // on.
        auto* entry = new TemplateEntry(kCalloutTemplates[i], [this, i] { choose(i); });
        m_entries << entry;
        col->addWidget(entry);
    }
    auto* closeButton = CustomButton::text(QStringLiteral("Close"), [this] { close(); }, false, ButtonSize::medium);
    closeButton->setObjectName(QStringLiteral("callout-template-close"));
    SettingsDialogConfig dc;
    dc.title = QStringLiteral("Starter callouts");
    dc.body = kIntro;
    dc.content = list;
    dc.actions = {closeButton};
    dc.width = 520;
    bare_layouts::vbox(this)->addWidget(new SettingsDialog(dc, this));
}

// Only reports the pick; closing the overlay is left to the callback, which owns the route.
void CalloutTemplateLibrary::choose(int index) {
    if (m_done) m_done(index);
}

// Hides QWidget::close for calls through this type: it reports "no choice" and does not close the
// widget itself.
void CalloutTemplateLibrary::close() {
    if (m_done) m_done(std::nullopt);
}

QCoro::Task<std::optional<CalloutTemplate>> showCalloutTemplateLibrary(QWidget* context) {
    auto route = std::make_shared<QPointer<OverlayRoute>>();
    // Close sends an invalid variant, the same result as a dismissal without an answer, so both
    // end as "nothing picked".
    auto* dialog = new CalloutTemplateLibrary([route](std::optional<int> index) {
        if (*route) (*route)->close(index ? QVariant(*index) : QVariant());
    });
    const QVariant result = co_await runDialog(context, dialog, route);
    // An invalid variant converts to 0, which is the first template's index, so without this test
    // a dismissed dialog would pick "Tormentor check".
    if (!result.isValid()) co_return std::nullopt;
    const int index = result.toInt();
    if (index < 0 || index >= kCalloutTemplates.size()) co_return std::nullopt;
    co_return kCalloutTemplates[index];
}
