/*
 * Builds a three-column page that shows the settings components side by side in chosen states,
 * with sample text and handlers that do nothing. The constructor makes every widget through the
 * three column builders, which also store the few pointers needed later. The first show event
 * queues a single call to freeze(), which settles running animations and then sets hover, playing,
 * message and mid-sweep states. Those pointers must therefore be set before the page is first
 * shown.
 */
#include "presentation/widgets/settings/settings_kit_gallery.h"

#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_gallery.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"

#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QTimer>

namespace {
using argb::c;

// Upper-cases the text here, so callers write headings in normal case: "Tags: hairline and colour"
// appears as "TAGS: HAIRLINE AND COLOUR". Wrapping is off, which keeps a heading on one line.
KitText* heading(const QString& text) {
    KitTextOptions o;
    o.wrap = false;
    return new KitText(text.toUpper(), KitText::fixed(AppTheme::eyebrow11Fixed()), o);
}

// The closing stretch takes up the spare width, so the items stay together at the left. The layout
// is returned without a parent: the caller has to add it to a column, and the items become
// children of the page once that column is added to the page's own layout.
QHBoxLayout* hrow(std::initializer_list<QWidget*> items, int spacing = 10) {
    auto* l = new QHBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* w : items) l->addWidget(w, 0, Qt::AlignVCenter);
    l->addStretch(1);
    return l;
}

class SettingsKitPage : public QWidget {
public:
    SettingsKitPage() {
        setObjectName(QStringLiteral("settings-kit"));
        auto* cols = new QHBoxLayout(this);
        // The outer margins and the gap between columns go through the UI scale, across by px()
        // and down by pxY(). Spacing inside the columns and rows is set in plain pixels and does
        // not pass through this callback.
        watchUiScale(this, [cols](const UiMetrics& m) {
            cols->setContentsMargins(qRound(m.px(28)), qRound(m.pxY(18)), qRound(m.px(28)), qRound(m.pxY(18)));
            cols->setSpacing(qRound(m.px(24)));
        });
        // The equal stretch factors share the width among the columns. Adding a column here also
        // gives its widgets this page as their ancestor, which the findChildren() call in freeze()
        // relies on.
        cols->addLayout(first(), 1);
        cols->addLayout(second(), 1);
        cols->addLayout(third(), 1);
    }

protected:
    // The flag is set before the timer is queued, so hiding and showing the page again does not
    // run freeze() twice. The zero delay lets the current show event finish first, and passing the
    // page as context drops the call if the page is destroyed before it fires.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::Show && !m_frozen) {
            m_frozen = true;
            QTimer::singleShot(0, this, [this] { freeze(); });
        }
        return QWidget::event(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), c(AppPalette::scaffold));
    }

private:
    // Each builder ends its column with addStretch(1), which collects the spare height at the
    // bottom and keeps the widgets packed at the top.
    QVBoxLayout* column() {
        auto* col = new QVBoxLayout;
        col->setSpacing(10);
        return col;
    }

    QVBoxLayout* first() {
        auto* col = column();
        // One header plays its entrance, the other was seen before in this run and starts at rest.
        col->addWidget(new SettingsHeader({QStringLiteral("SETTINGS"), QStringLiteral("Coach callouts"),
                                           QStringLiteral("Customise when the coach speaks. Changes apply from your next match."),
                                           QStringLiteral("settings-kit.page.animated")}));
        // The id has to be marked before the header carrying it is built, or that header would
        // play its entrance like the one above.
        Reveal::markSeen(QStringLiteral("settings-kit.page.rest"));
        col->addWidget(new SettingsHeader({QStringLiteral("PROFILE"), QStringLiteral("Header at rest"), QString(), QStringLiteral("settings-kit.page.rest")}));

        SettingsRowConfig dense;
        dense.title = QStringLiteral("Dense row");
        dense.subtitle = QStringLiteral("12 px above and below, title16");
        dense.dense = true;
        dense.trailing = new SettingsTag(QStringLiteral("Beta"), c(SettingsColors::amber));
        SettingsRowConfig normal;
        // The tags in this title are a visible check that text is shown as plain characters; if
        // they ever render as bold, markup is being interpreted.
        normal.title = QStringLiteral("Row with <b>markup</b>");
        normal.subtitle = QStringLiteral("Outside text stays literal");
        normal.trailing = new KitSwitch(true, {});
        SettingsLinkRowConfig hovered;
        hovered.icon = QStringLiteral("record_voice_over_outlined");
        hovered.title = QStringLiteral("Coach callouts");
        hovered.subtitle = QStringLiteral("Hovered link row");
        // An empty lambda still makes the std::function non-empty, so showsHoverFill() is true
        // once freeze() sets the hover flag. The inert row below leaves onTap unset and would show
        // no fill even when hovered.
        hovered.onTap = [] {};
        m_hoveredLink = new SettingsLinkRow(hovered);
        SettingsLinkRowConfig inert;
        inert.icon = QStringLiteral("rule_outlined");
        inert.title = QStringLiteral("Inert link row");
        inert.subtitle = QStringLiteral("No action: no fill, no hand cursor");
        // Four rows give three separators here, while the single row in the untitled group below
        // gives none.
        col->addWidget(new SettingsGroup(QStringLiteral("GROUP WITH TITLE"), {new SettingsRow(dense), new SettingsRow(normal), m_hoveredLink, new SettingsLinkRow(inert)}));
        SettingsRowConfig lone;
        lone.title = QStringLiteral("Group without title");
        lone.subtitle = QStringLiteral("One row, no separator");
        lone.dense = true;
        col->addWidget(new SettingsGroup(std::nullopt, {new SettingsRow(lone)}));

        col->addWidget(heading(QStringLiteral("Result line, neutral and error")));
        // The controllers get no message here. Each one clears its message two seconds after
        // show(), so freeze() supplies the texts once the page is on screen.
        m_neutral = new ResultLineController(this);
        m_error = new ResultLineController(this);
        col->addWidget(new ResultLine(m_neutral));
        col->addWidget(new ResultLine(m_error));
        col->addStretch(1);
        return col;
    }

    QVBoxLayout* second() {
        auto* col = column();
        col->addWidget(heading(QStringLiteral("Fields: help, error, disabled")));
        SettingsFieldConfig help;
        help.label = QStringLiteral("Words");
        help.hint = QStringLiteral("What the coach says");
        help.help = QStringLiteral("Up to 120 characters.");
        help.maxLength = 120;
        auto* helpField = new SettingsField(help);
        helpField->setText(QStringLiteral("Stack the <b>camp</b> at 0:53"));
        // Copying the first config keeps its hint, help text and 120-character limit, so only the
        // differences are set. The disabled field further down also copies the first config, not
        // this one, and so carries no error.
        SettingsFieldConfig err = help;
        err.label = QStringLiteral("Time");
        err.tabular = true;
        err.error = QStringLiteral("Use m:ss, such as 12:05");
        auto* errField = new SettingsField(err);
        errField->setText(QStringLiteral("12:5"));
        SettingsFieldConfig off = help;
        off.label = QStringLiteral("Disabled");
        off.enabled = false;
        off.help = QStringLiteral("Locked while the coach is busy.");
        auto* offField = new SettingsField(off);
        offField->setText(QStringLiteral("Read only"));
        col->addLayout(hrow({helpField, errField}, 14));
        col->addWidget(offField);

        col->addWidget(heading(QStringLiteral("Tags: hairline and colour")));
        col->addLayout(hrow({new SettingsTag(QStringLiteral("Countdown"), c(SettingsColors::hairline)), new SettingsTag(QStringLiteral("Unsaved"), c(SettingsColors::amber)),
                             new SettingsTag(QStringLiteral("Customised"), c(SettingsColors::accent)), new SettingsTag(QStringLiteral("<i>x</i>"), c(SettingsColors::error))}, 6));

        col->addWidget(heading(QStringLiteral("Chips: selected, lit mid-sweep, idle")));
        // The relay must exist before the chip lambda runs, because each chip's slot holds a
        // pointer to it. Its starting selection, 0, matches the one chip built as selected.
        m_chipRelay = new SweepRelay(this);
        m_chipRelay->select(0, this);
        // The index goes into the chip's slot and must equal the chip's position in m_chips,
        // because freeze() rebuilds the slots from list positions.
        auto chip = [this](const QString& label, int i, bool selected) {
            SettingsChipConfig cfg;
            cfg.label = label;
            cfg.selected = selected;
            cfg.glow = true;
            cfg.onTap = [] {};
            cfg.slot = SweepSlot{m_chipRelay, i};
            cfg.sweepFrom = m_chipRelay->directionFor(selected);
            auto* w = new SettingsChip(cfg);
            m_chips.push_back(w);
            return w;
        };
        // Calls inside a braced list are evaluated from left to right, so m_chips ends up as
        // Small, Medium, Large, Huge at 0 to 3. Moving these calls into ordinary function
        // arguments would lose that guarantee.
        col->addLayout(hrow({chip(QStringLiteral("Small"), 0, true), chip(QStringLiteral("Medium"), 1, false), chip(QStringLiteral("Large"), 2, false),
                             chip(QStringLiteral("Huge"), 3, false)}, 8));
        // This chip has no slot and is not added to m_chips, so neither the relay nor freeze()
        // affects it.
        SettingsChipConfig idle;
        idle.label = QStringLiteral("Idle, no glow");
        col->addLayout(hrow({new SettingsChip(idle)}));

        col->addWidget(heading(QStringLiteral("Segment bar with icons")));
        // A relay of its own keeps the bar apart from the chips, whose relay freeze() moves to
        // another selection and stops partway.
        m_segRelay = new SweepRelay(this);
        col->addWidget(new CalloutSegmentBar({{QStringLiteral("callouts-tab-0"), QStringLiteral("Built-in callouts"), QStringLiteral("record_voice_over_outlined")},
                                              {QStringLiteral("callouts-tab-1"), QStringLiteral("Timed prompts · 3"), QStringLiteral("alarm_add_outlined")},
                                              {QStringLiteral("callouts-tab-2"), QStringLiteral("Conditional rules · 12"), QStringLiteral("rule_outlined")}},
                                             0, m_segRelay, [](int) {}));

        col->addWidget(heading(QStringLiteral("Preview: icon and text, idle, disabled, playing")));
        auto* playingIcon = new CalloutPreviewButton(QStringLiteral("Pull the wave"), 18, true);
        auto* playingText = new CalloutPreviewButton(QStringLiteral("Pull the wave"), 18, false);
        // Kept so that freeze() can switch these two to their playing look; the other preview
        // buttons stay as built.
        m_playing = {playingIcon, playingText};
        col->addLayout(hrow({new CalloutPreviewButton(QStringLiteral("Stack now"), 18, true), new CalloutPreviewButton(QStringLiteral("   "), 18, true), playingIcon,
                             new CalloutPreviewButton(QStringLiteral("Stack now"), 18, false), new CalloutPreviewButton(QString(), 18, false), playingText}, 6));

        col->addWidget(heading(QStringLiteral("The 13 icons, and a kit fallback (person)")));
        auto* icons = new QHBoxLayout;
        icons->setSpacing(8);
        // The icons come from the list itself, so a new drawing appears here without a change, but
        // the count in the heading above is fixed text and has to be edited by hand.
        for (const QString& name : CalloutIcon::drawingNames()) icons->addWidget(new CalloutIcon(name, 20, c(SettingsColors::soft)));
        icons->addWidget(new CalloutIcon(QStringLiteral("person"), 20, c(SettingsColors::accent)));
        icons->addStretch(1);
        col->addLayout(icons);

        col->addWidget(heading(QStringLiteral("Add button disabled with reason, steppers, info hint")));
        auto* add = new CalloutAddButton(QStringLiteral("Add prompt"), {}, QStringLiteral("You have 20 prompts, the most a profile holds."));
        col->addLayout(hrow({add, new StepperButton(QStringLiteral("remove"), QStringLiteral("Fifteen seconds earlier"), true, [] {}),
                             new StepperButton(QStringLiteral("add"), QStringLiteral("Fifteen seconds later"), false, [] {}),
                             new InfoHint(QStringLiteral("Tap for the whole explanation."))}, 8));
        col->addWidget(heading(QStringLiteral("Settings dialog")));
        SettingsDialogConfig dc;
        dc.eyebrow = QStringLiteral("YOUR DATA");
        dc.title = QStringLiteral("Delete match history?");
        dc.body = QStringLiteral("Removes every analysed match from this computer.");
        CustomButtonConfig del;
        del.variant = ButtonVariant::filled;
        del.size = ButtonSize::small;
        del.text = QStringLiteral("Delete");
        del.backgroundColor = c(SettingsColors::error);
        del.textColor = c(SettingsColors::onDestructive);
        del.onPressed = [] {};
        dc.actions = {CustomButton::text(QStringLiteral("Cancel"), [] {}), new CustomButton(del)};
        // The dialog sits in the column as an ordinary widget, not over the window. The left
        // alignment lets it keep its own preferred width where a plain add would stretch it across
        // the column.
        col->addWidget(new SettingsDialog(dc), 0, Qt::AlignLeft);
        col->addStretch(1);
        return col;
    }

    QVBoxLayout* third() {
        auto* col = column();
        col->addWidget(new CalloutSectionHeader(QStringLiteral("Timed prompts"), QStringLiteral("Reminders at a game-clock time"),
                                                CustomButton::text(QStringLiteral("Templates"), [] {})));
        col->addWidget(new CalloutRoleSelector({QStringLiteral("carry"), QStringLiteral("soft_support")}, {}));
        col->addWidget(new CalloutDeliveryToggle(QStringLiteral("Repeat every wave"), QStringLiteral("Speaks again each interval"), false, {}));

        col->addWidget(heading(QStringLiteral("Row frames and a rule row")));
        KitTextOptions o;
        col->addWidget(new CalloutRuleRowFrame(true, new KitText(QStringLiteral("Enabled frame"), KitText::fixed(AppTheme::caption11Fixed()), o)));
        col->addWidget(new CalloutRuleRowFrame(false, new KitText(QStringLiteral("Disabled frame"), KitText::fixed(AppTheme::caption11Fixed()), o)));
        RuleRowLayoutConfig rule;
        rule.title = QStringLiteral("Bounty runes");
        rule.tags = {new SettingsTag(QStringLiteral("Unsaved"), c(SettingsColors::amber)), new SettingsTag(QStringLiteral("Repeats 3:00"), c(SettingsColors::hairline))};
        rule.text = QStringLiteral("Bounty runes are up in thirty seconds, so send a support to the nearest one and contest the enemy's if your lanes are pushed <b>in</b>");
        rule.subtitle = QStringLiteral("· at 2:30 · All roles");
        // The preview button takes its words from rule.text, so the text has to be assigned before
        // this line.
        rule.actions = {new CalloutPreviewButton(rule.text, 18, true), new KitSwitch(true, {})};
        col->addWidget(new RuleRowLayout(rule));
        // The copy also takes the pointers to the first row's tags and action widgets. Both lists
        // must be replaced before the second row is built, since a widget has only one parent and
        // cannot sit in two rows.
        RuleRowLayoutConfig off = rule;
        off.enabled = false;
        off.title = QStringLiteral("Disabled rule");
        off.tags = {};
        off.text = QStringLiteral("Wisdom rune soon");
        off.subtitle = QStringLiteral("· at 7:00");
        off.actions = {new KitSwitch(false, {})};
        col->addWidget(new RuleRowLayout(off));

        col->addWidget(heading(QStringLiteral("m:ss fields, enabled and disabled")));
        auto* on = new MmssPickerField({QStringLiteral("At time"), 90, true, QStringLiteral("Game clock when the coach speaks."), QStringLiteral("Between 0:00 and 90:00.")});
        on->setText(QStringLiteral("12:05"));
        auto* disabled = new MmssPickerField({QStringLiteral("Until"), 90, false, std::nullopt, std::nullopt});
        disabled->setText(QStringLiteral("40:00"));
        col->addLayout(hrow({on, disabled}, 14));

        col->addWidget(heading(QStringLiteral("Picker dialog")));
        col->addWidget(new MmssPickerDialog(QStringLiteral("Pick a duration"), 90, 2, 5), 0, Qt::AlignLeft);
        col->addStretch(1);
        return col;
    }

    // The order matters: the general settle comes first and the chosen states are applied on top
    // of it. The stored pointers are used without null checks, and the chip steps need at least
    // four chips because they index 0 and 3.
    void freeze() {
        settleKitAnimations(this);
        m_hoveredLink->setHoveredForPreview(true);
        m_neutral->show(QStringLiteral("Saved. Applies from your next match."));
        m_error->show(QStringLiteral("Could not reach the coach."), true);
        // The new messages start a cross-fade in each line, so settling has to come after both
        // show() calls to leave the texts fully drawn.
        for (ResultLine* l : findChildren<ResultLine*>()) l->settle();
        for (CalloutPreviewButton* b : m_playing) b->setPlayingForPreview(true);
        // Selection jumps from Small to Huge; 60% of the way Large is lit, Huge waits for the fill.
        m_chipRelay->select(3, this);
        // The relay already holds the new selection at this point, so directionFor() answers for
        // the move to Huge. Only index 3 is rebuilt as selected, and each chip gets its old index
        // back in a new slot. The freezes follow the rebuild so that they act on the chips' new
        // state.
        for (int i = 0; i < m_chips.size(); ++i) m_chips[i]->rebuild(i == 3, m_chipRelay->directionFor(i == 3), SweepSlot{m_chipRelay, i});
        m_chipRelay->freezeAt(0.6);
        m_chips[0]->sweep()->freezeAt(0.0);
        m_chips[3]->sweep()->freezeAt(1.0);
        // Without an overlay host around the page the lookup gives null and the snack bar is left
        // out; the rest of the frozen page is the same.
        if (OverlayHost* host = OverlayHost::of(this)) host->showSnackBar(CalloutPreviewButton::failureText, 4000);
    }

    // These pointers do not own anything: the widgets belong to the page's child tree and the
    // controllers and relays have the page as parent, so they are all destroyed with it.
    SettingsLinkRow* m_hoveredLink = nullptr;
    ResultLineController* m_neutral = nullptr;
    ResultLineController* m_error = nullptr;
    SweepRelay* m_chipRelay = nullptr;
    SweepRelay* m_segRelay = nullptr;
    // List position equals slot index, 0 for Small up to 3 for Huge.
    QList<SettingsChip*> m_chips;
    QList<CalloutPreviewButton*> m_playing;
    bool m_frozen = false;
};

}  // namespace

// The page is returned without a parent, so the caller has to place it in a widget tree or delete
// it.
QWidget* makeSettingsKitGallery() { return new SettingsKitPage; }
