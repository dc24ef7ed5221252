/*
 * Assembles a page of sample buttons, panels, badges, avatars, dialogs and state widgets from
 * literal text, with press handlers that do nothing. Small helpers make the samples without a
 * parent, row() lines them up in a loose layout, and section() puts a heading and such rows into a
 * widget, which is when the samples join the widget tree. makeKitGallery() packs the sections into
 * two columns under a header, with margins and spacing that follow the UI scale.
 * settleKitAnimations() is separate: it runs over a finished widget tree and ends the transitions
 * still under way in it.
 */
#include "presentation/widgets/common/kit_gallery.h"

#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"
#include "presentation/widgets/common/custom_badge.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/custom_container.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/empty_state.h"
#include "presentation/widgets/common/kit_gallery_motion.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/vexarin_mark.h"
#include "presentation/widgets/custom/cut_corner.h"
#include "presentation/widgets/custom/main_tab_bar.h"
#include "presentation/widgets/custom/page_headers.h"
#include "presentation/widgets/custom/score_delta_tag.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/motion/smooth_scroll.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {
using argb::c;

// The page paints its own backdrop over its full rect, because the section widgets laid on it are
// plain and draw no background.
class GalleryPage : public QWidget {
public:
    GalleryPage() { setObjectName(QStringLiteral("kit-gallery")); }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), c(AppPalette::scaffold));
    }
};

// The handler that marks a sample as enabled: the buttons labelled "Disabled" are the ones built
// without it.
void noop() {}

// The text is upper-cased before it reaches the KitText, so "Panels" is both measured and drawn as
// "PANELS". Wrapping is off, so a long title widens its section instead of taking a second line.
KitText* heading(const QString& text, QWidget* parent) {
    KitTextOptions o;
    o.wrap = false;
    return new KitText(text.toUpper(), KitText::fixed(AppTheme::eyebrow11Fixed()), o, parent);
}

// A null parent is fine when the text is handed straight on to a container, as panelsSection does.
KitText* note(const QString& text, QWidget* parent) {
    KitTextOptions o;
    o.wrap = false;
    return new KitText(text, KitText::fixed(AppTheme::caption11Fixed().withColor(c(AppPalette::dim))), o, parent);
}

// A vertical section: heading, then the rows.
QWidget* section(const QString& title, const QList<QLayoutItem*>& rows, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    // Room on the sides for the glows of the controls at the edges.
    watchUiScale(w, [col](const UiMetrics& m) {
        // Computed again by the scale callback rather than set once: at zoom 1.5 the rows sit 15
        // px apart with 12 px at the sides.
        col->setSpacing(qRound(10 * m.zoom));
        col->setContentsMargins(qRound(8 * m.zoom), 0, qRound(8 * m.zoom), 0);
    });
    col->addWidget(heading(title, w));
    for (QLayoutItem* r : rows) {
        // layout() returns null for an item that is not a layout, such as a spacer. A nested
        // layout has to go through addLayout, which adopts it and gives the widgets inside it w as
        // their parent; addItem would leave them without one.
        if (QLayout* l = r->layout()) col->addLayout(l);
        else col->addItem(r);
    }
    // Takes up spare height, so the rows stay packed under the heading when the column makes the
    // section taller than it needs.
    col->addStretch(1);
    return w;
}

// The returned layout belongs to no widget yet, so the items keep their null parent until
// section() adds the layout to its own. A row that is built must therefore reach a section, or its
// widgets are left with no owner.
QHBoxLayout* row(std::initializer_list<QWidget*> items, double spacing = 12, Qt::Alignment align = Qt::AlignVCenter) {
    auto* l = new QHBoxLayout;
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(qRound(spacing));
    for (QWidget* i : items) l->addWidget(i, 0, align);
    // The trailing stretch takes the spare width, so the items keep to the left. Code that adds to
    // the row later has to insert before this stretch, as chipsSection does.
    l->addStretch(1);
    return l;
}

// Covers what most samples vary. A sample that needs another setting, such as its own colours or a
// fixed size, fills in a CustomButtonConfig or uses one of the static makers instead.
CustomButton* button(ButtonVariant v, ButtonSize s, const QString& text, bool enabled = true) {
    CustomButtonConfig cfg;
    cfg.variant = v;
    cfg.size = s;
    cfg.text = text;
    // With enabled false the handler stays unset, and that alone is what makes the sample a
    // disabled one.
    if (enabled) cfg.onPressed = noop;
    return new CustomButton(cfg);
}

// Writes the state straight into the button's own state set, so the look shows with no pointer or
// focus involved. It returns b so that the call can stand inside a row's list.
CustomButton* withState(CustomButton* b, WidgetState s) {
    b->states()->update(s, true);
    return b;
}

// The rows run from the filled sizes through the other variants, the destructive and disabled
// samples and the forced states, to the full-width button.
QWidget* buttonsSection(QWidget* parent) {
    QList<QLayoutItem*> rows;
    rows << row({button(ButtonVariant::filled, ButtonSize::small, QStringLiteral("Small")), button(ButtonVariant::filled, ButtonSize::medium, QStringLiteral("Medium")),
                 button(ButtonVariant::filled, ButtonSize::large, QStringLiteral("Large")), button(ButtonVariant::filled, ButtonSize::extraLarge, QStringLiteral("Extra large"))});
    // "Rounded" comes from the static maker because button() has no parameter for the extra 8.0.
    rows << row({button(ButtonVariant::outlined, ButtonSize::small, QStringLiteral("Small")), button(ButtonVariant::outlined, ButtonSize::medium, QStringLiteral("Outlined")),
                 CustomButton::outlined(noop, QStringLiteral("Rounded"), false, ButtonSize::medium, 8.0),
                 button(ButtonVariant::text, ButtonSize::medium, QStringLiteral("Text")), button(ButtonVariant::underlined, ButtonSize::medium, QStringLiteral("Underlined"))});
    // Colours are written as 0xAARRGGBB, so both overrides here are fully opaque: dark text on a
    // red fill, with the glow turned off.
    CustomButtonConfig danger;
    danger.variant = ButtonVariant::filled;
    danger.size = ButtonSize::small;
    danger.text = QStringLiteral("Delete account");
    danger.backgroundColor = c(0xFFFF4D4D);
    danger.textColor = c(0xFF04080E);
    danger.glow = false;
    danger.onPressed = noop;
    rows << row({new CustomButton(danger), CustomButton::text(QStringLiteral("Discard"), noop, true), CustomButton::text(QStringLiteral("Cancel"), noop),
                 button(ButtonVariant::filled, ButtonSize::medium, QStringLiteral("Disabled"), false),
                 button(ButtonVariant::outlined, ButtonSize::medium, QStringLiteral("Disabled"), false)});
    // Disabled by the missing handler, then given a loader as its content. The object name lets
    // other code find this one button in the page.
    auto* loading = button(ButtonVariant::outlined, ButtonSize::medium, QString(), false);
    loading->setCustomContent(new MarkLoader(std::nullopt, 20));
    loading->setObjectName(QStringLiteral("button-loading"));
    CustomButtonConfig square;
    square.variant = ButtonVariant::outlined;
    square.isOutlined = true;
    square.size = ButtonSize::medium;
    square.width = 44;
    square.height = 44;
    // Zero padding leaves the full 44 by 44 to the 18 px mark; padding on the sides would be taken
    // out of that fixed size.
    square.padding = QMarginsF();
    square.onPressed = noop;
    auto* iconButton = new CustomButton(square);
    iconButton->setCustomContent(new VexarinMark(18, c(0xFFC5DCFF)));
    rows << row({withState(button(ButtonVariant::filled, ButtonSize::medium, QStringLiteral("Hovered")), WidgetState::hovered),
                 withState(button(ButtonVariant::filled, ButtonSize::medium, QStringLiteral("Pressed")), WidgetState::pressed),
                 withState(button(ButtonVariant::outlined, ButtonSize::medium, QStringLiteral("Focused")), WidgetState::focused), loading, iconButton});
    auto* full = CustomButton::filled(noop, QStringLiteral("Full width"), true, ButtonSize::medium);
    // Built by hand because row() ends in a stretch, which would compete for the spare width.
    // Added without an alignment, the button fills the whole line.
    auto* fullRow = new QHBoxLayout;
    fullRow->addWidget(full);
    rows << fullRow;
    return section(QStringLiteral("Buttons · variants, sizes, states"), rows, parent);
}

// Something to frost: sharp colour bands with a glass panel laid over most of them.
class GlassStage : public QWidget {
public:
    explicit GlassStage(CustomContainer* glass) : m_glass(glass) {
        setObjectName(QStringLiteral("glass-stage"));
        // Reparenting makes the stage the owner of the panel and also puts it on top: a child
        // widget is painted after its parent, so the bands are there first.
        glass->setParent(this);
        watchUiScale(this, [this](const UiMetrics& m) {
            // No layout is involved, so both sizes are set here together. At scale 1 the stage is
            // 130 wide and the glass covers x 30 to 130, which leaves the first 30 px of the bands
            // bare for comparison.
            setFixedSize(qRound(m.logical(130)), qRound(m.logical(72)));
            m_glass->setGeometry(qRound(m.logical(30)), 0, qRound(m.logical(100)), qRound(m.logical(72)));
        });
    }
protected:
    void paintEvent(QPaintEvent*) override {
        const double z = UiMetrics::of(this).zoom;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const unsigned colours[] = {0xFF3D8BFF, 0xFF44D37A, 0xFFF5C542, 0xFFFF4D4D};
        // Dividing by 4.0 keeps the fraction: a 130 px stage gives bands of 32.5 px. Whole-number
        // division would give 32 and leave the last 2 px unpainted.
        const double band = width() / 4.0;
        for (int i = 0; i < 4; ++i) p.fillRect(QRectF(i * band, 0, band, height()), c(colours[i]));
        // A mark across the bands, so the frost has an edge to soften.
        p.setPen(QPen(c(0xFFF1F5F9), 3 * z));
        // Drawn at half of the 72 px height and 6 px in from both ends, so it starts on the bare
        // bands and runs on under the glass.
        p.drawLine(QPointF(6 * z, 36 * z), QPointF(width() - 6 * z, 36 * z));
    }
private:
    // Stays valid as long as the stage does, since the panel is its child.
    CustomContainer* m_glass;
};

// Content that runs into the corners, to show the panel's rounded clip and its border over it.
class EdgeToEdge : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        const double z = UiMetrics::of(this).zoom;
        QPainter p(this);
        // Fills the corners with an opaque colour, so any rounding seen there comes from the
        // container and not from this widget.
        p.fillRect(rect(), c(0xFF0F1725));
        // The gradient spans the whole rect from corner to corner, yet just the top 22 px are
        // filled with it. On a 96 by 72 area the band's lower right corner lies at about 0.75 of
        // the ramp (10800 / 14400), so the end colour is not reached.
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, c(0xFF3D8BFF));
        g.setColorAt(1, c(0xFF0A111B));
        p.fillRect(QRectF(0, 0, width(), 22 * z), g);
        KitTextOptions o;
        o.wrap = false;
        // The text begins 4 px below the band (26 against 22). The style arrives unscaled, so it
        // takes the same zoom as the offsets around it.
        drawKitText(p, QRectF(rect()).adjusted(12 * z, 26 * z, 0, 0), QStringLiteral("Clipped"), AppTheme::caption11Fixed().withColor(c(AppPalette::dim)).scaled(z), o);
    }
};

QWidget* panelsSection(QWidget* parent) {
    // Takes the config by value, so the shared size and padding are written to a copy and override
    // whatever the caller had set for them.
    auto panel = [](const QString& label, CustomContainerConfig cfg) {
        cfg.width = 130;
        cfg.height = 72;
        cfg.horizontalPadding = 14;
        cfg.verticalPadding = 10;
        return new CustomContainer(note(label, nullptr), cfg);
    };
    CustomContainerConfig grad;
    grad.showGradient = true;
    CustomContainerConfig glass;
    glass.glass = true;
    CustomContainerConfig edged;
    edged.borderColor = c(0x29FFFFFF);
    edged.innerShadow = true;
    // Padding would hold the content back from the curve this sample is there to show, so both are
    // zero and no alignment flag is set. It also keeps its own 96 px width by not going through
    // the panel lambda.
    CustomContainerConfig clip;
    clip.width = 96;
    clip.height = 72;
    clip.horizontalPadding = 0;
    clip.verticalPadding = 0;
    clip.alignment = Qt::Alignment();
    clip.borderRadius = 12;
    clip.borderColor = c(0x29FFFFFF);
    auto* clipped = new CustomContainer(new EdgeToEdge, clip);
    QList<QLayoutItem*> rows;
    // The frosted panel repeats the 14 and 10 padding of the others but sets no width or height,
    // because GlassStage decides its geometry.
    glass.horizontalPadding = 14;
    glass.verticalPadding = 10;
    KitTextOptions oneLine;
    oneLine.wrap = false;
    auto* frosted = new CustomContainer(
        new KitText(QStringLiteral("Glass"), KitText::fixed(AppTheme::caption11Fixed().withColor(c(AppPalette::bright))), oneLine), glass);
    rows << row({panel(QStringLiteral("Panel"), {}), panel(QStringLiteral("Gradient"), grad), new GlassStage(frosted),
                 panel(QStringLiteral("Border + inner glow"), edged), clipped}, 10);
    return section(QStringLiteral("Panels"), rows, parent);
}

QWidget* chipsSection(QWidget* parent) {
    CustomBadgeConfig win;
    win.label = QStringLiteral("WIN");
    // The fill is the border's colour at a fifth of its strength, so the two stay in one hue;
    // change them together.
    win.backgroundColor = withAlpha(c(0xFF489766), 0.2);
    win.borderColor = c(0xFF489766);
    win.textStyle = AppTheme::caption11Fixed().withColor(c(0xFF44D37A));
    // Starts as a copy of win, so a setting added to win above this line carries over unless it is
    // replaced below.
    CustomBadgeConfig loss = win;
    loss.label = QStringLiteral("LOSS");
    loss.backgroundColor = withAlpha(c(0xFFEF4444), 0.2);
    loss.borderColor = c(0xFFEF4444);
    loss.textStyle = AppTheme::caption11Fixed().withColor(c(0xFFFF4D4D));
    CustomBadgeConfig plain;
    plain.label = QStringLiteral("Steam");
    plain.textStyle = AppTheme::caption11Fixed().withColor(c(0xFFC5DCFF));
    CustomBadgeConfig html = plain;
    // The tags are part of the label on purpose: the badge is meant to print them as typed, as the
    // page's subtitle says of outside text.
    html.label = QStringLiteral("<b>not bold</b>");
    QList<QLayoutItem*> rows;
    auto* keys = new QHBoxLayout;
    keys->setContentsMargins(0, 0, 0, 0);
    keys->setSpacing(16);
    for (QWidget* w : {static_cast<QWidget*>(new CustomBadge(win)), static_cast<QWidget*>(new CustomBadge(loss)), static_cast<QWidget*>(new CustomBadge(plain)),
                       static_cast<QWidget*>(new CustomBadge(html))})
        keys->addWidget(w);
    keys->addSpacing(16);
    for (QWidget* w : {new HotkeyChipWidget({QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("1")}), new HotkeyChipWidget({QStringLiteral("F9")}),
                       new HotkeyChipWidget({QStringLiteral("Alt"), QStringLiteral("Q")})})
        keys->addWidget(w);
    keys->addStretch(1);
    rows << keys;
    // The two delta tags stacked beside the avatars keep the section short.
    auto* deltas = new QVBoxLayout;
    deltas->setContentsMargins(0, 0, 0, 0);
    deltas->setSpacing(8);
    // Left alignment keeps the tag at its own width; without it the narrower tag would be
    // stretched to match the wider one.
    deltas->addWidget(new ScoreDeltaTag(QStringLiteral("+12.4%"), true), 0, Qt::AlignLeft);
    deltas->addWidget(new ScoreDeltaTag(QStringLiteral("3.1%"), false), 0, Qt::AlignLeft);
    auto* faces = row({new CustomProfileImage(QString(), 88, 88, false), new CustomProfileImage(QString(), 56, 56, true), new HeroPortrait(QString(), 68),
                       new HeroPortrait(QString(), 40, 20.0), new HeroPortrait(QString(), 28)}, 14);
    // row() has already added the portraits and its closing stretch, so the tags go in at index 0.
    // The gap then goes to index 1, between the tags and the first avatar.
    faces->insertLayout(0, deltas);
    faces->insertSpacing(1, 10);
    rows << faces;
    return section(QStringLiteral("Badges, key chips, tags, avatars, portraits"), rows, parent);
}

QWidget* markSection(QWidget* parent) {
    QList<QLayoutItem*> rows;
    auto* back = new CutBackButton(noop);
    auto* edge = new CutEdgeBox(CutEdgeBox::Config{}, new VexarinMark(12, c(0xFF7088A8)));
    // The two large marks differ in colour and in the extra flag. This loader carries a line of
    // text, while the one inside the loading button is given std::nullopt.
    rows << row({new VexarinMark(48, c(0xFFC5DCFF)), new VexarinMark(48, c(0xFF3D8BFF), true), new VexarinMark(32, c(0xFF7088A8)),
                 new MarkLoader(QStringLiteral("Setting up the game connection"), 40), back, edge}, 14);
    return section(QStringLiteral("Mark, loaders, cut-corner boxes"), rows, parent);
}

QWidget* pageHeaderSection(QWidget* parent) {
    QList<QLayoutItem*> rows;
    rows << row({new CommonGameHeader(QStringLiteral("Session Summary"), QStringLiteral("A quick recap of the matches you just played"), noop)});
    return section(QStringLiteral("Page header"), rows, parent);
}

// Both dialogs are laid out in the row like ordinary widgets and are not opened here, so nothing
// blocks while the page is built.
QWidget* dialogSection(QWidget* parent) {
    CustomDialogConfig cfg;
    cfg.title = QStringLiteral("Log out of Vexarin?");
    cfg.message = QStringLiteral("You will need to sign in with Steam again to see your performance profile and coached sessions.");
    cfg.actions = {CustomButton::outlined(noop, QStringLiteral("Cancel")), CustomButton::filled(noop, QStringLiteral("Log out"))};
    auto* dlg = new CustomDialog(cfg);
    // The width is pinned so that the message has a known measure to wrap in; otherwise the row
    // would settle it from the size hints.
    watchUiScale(dlg, [dlg](const UiMetrics& m) { dlg->setFixedWidth(qRound(m.logical(400))); });
    NonDismissibleDialogConfig nd;
    nd.icon = new VexarinMark(28, c(0xFF3D8BFF), true);
    nd.title = QStringLiteral("Dota 2 not found");
    nd.message = QStringLiteral("Choose the folder where Dota 2 is installed.");
    nd.actions = {CustomButton::filled(noop, QStringLiteral("Choose folder"), false, ButtonSize::small)};
    auto* nd2 = new NonDismissibleDialog(nd);
    watchUiScale(nd2, [nd2](const UiMetrics& m) { nd2->setFixedWidth(qRound(m.logical(250))); });
    QList<QLayoutItem*> rows;
    // The dialogs differ in height, so they are aligned by their top edges instead of row()'s
    // default centring.
    rows << row({dlg, nd2}, 16, Qt::AlignTop);
    return section(QStringLiteral("Dialogs"), rows, parent);
}

QWidget* statesSection(QWidget* parent) {
    auto* empty = new EmptyState(QStringLiteral("Unable to load data"), QStringLiteral("Something went wrong. Try again."), QStringLiteral("Try again"), noop);
    auto* error = new AppErrorWidget(QStringLiteral("Unable to Load Data"), QStringLiteral("Error checking profile publicity"), noop);
    LoadingWidgetConfig lc;
    lc.size = 72;
    lc.title = QStringLiteral("Analysing");
    lc.message = QStringLiteral("Crunching your last match");
    lc.compact = true;
    auto* loading = new LoadingWidget(lc);
    auto boxed = [](QWidget* w) {
        CustomContainerConfig cfg;
        cfg.borderColor = c(0x14FFFFFF);
        cfg.horizontalPadding = 8;
        cfg.verticalPadding = 4;
        cfg.alignment = Qt::AlignCenter;
        auto* b = new CustomContainer(w, cfg);
        // Lets the box grow sideways with its share of the row instead of resting at the width of
        // its content.
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        return b;
    };
    auto* l = new QHBoxLayout;
    l->setSpacing(12);
    // Equal stretch factors aim at equal widths: a row 600 px wide less two 12 px gaps gives 192
    // px to a box. The layout goes to section() directly, since row() would add a stretch of its
    // own.
    l->addWidget(boxed(empty), 1);
    l->addWidget(boxed(error), 1);
    l->addWidget(boxed(loading), 1);
    return section(QStringLiteral("Empty, error and loading states"), {l}, parent);
}
}  // namespace

// The page is returned without a parent, so the caller owns it.
QWidget* makeKitGallery() {
    auto* page = new GalleryPage;
    auto* col = new QVBoxLayout(page);
    col->setSpacing(0);
    watchUiScale(page, [col](const UiMetrics& m) {
        col->setContentsMargins(qRound(m.px(32)), qRound(m.pxY(14)), qRound(m.px(32)), qRound(m.pxY(14)));
        col->setSpacing(qRound(m.pxY(14)));
    });

    auto* tabs = new TabBarContainer({QStringLiteral("Performance Profile"), QStringLiteral("Game Analysis"), QStringLiteral("Goal Setting")}, 1, [](int) {});
    // Index 2 is the last of the three labels above, so the list must keep at least three entries.
    // With index 1 selected, the bar shows a selected, a hovered and a resting tab at once.
    tabs->bar()->tabs()[2]->states()->update(WidgetState::hovered, true);

    // The tab bar shares the header's row, so the sections below get the height of a 800 px window.
    auto* header = new QHBoxLayout;
    // Built already seen, so the snapshot shows the header at rest.
    Reveal::markSeen(QStringLiteral("kit.gallery.header"));
    HeaderBandConfig hb;
    hb.title = QStringLiteral("UI kit gallery");
    hb.eyebrow = QStringLiteral("Components and states");
    hb.subtitle = QStringLiteral("Every shared component in its variants. Outside text such as <i>this</i> stays literal.");
    hb.leading = nullptr;
    // Has to be the same id as the one marked seen above, and the marking has to come before the
    // band is built.
    hb.revealId = QStringLiteral("kit.gallery.header");
    header->addWidget(new HeaderBand(hb), 10);
    header->addWidget(tabs, 11, Qt::AlignVCenter);
    col->addLayout(header);

    // Two columns that pack independently, so a tall section on one side leaves no hole on the other.
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    auto* marks = new QHBoxLayout;
    watchUiScale(page, [columns, left, right, marks](const UiMetrics& m) {
        columns->setSpacing(qRound(m.px(28)));
        left->setSpacing(qRound(m.pxY(12)));
        right->setSpacing(qRound(m.pxY(10)));
        marks->setSpacing(qRound(m.px(12)));
    });
    marks->addWidget(markSection(page));
    marks->addWidget(pageHeaderSection(page), 1);
    left->addWidget(buttonsSection(page));
    left->addWidget(panelsSection(page));
    left->addWidget(dialogSection(page));
    left->addLayout(marks);
    left->addStretch(1);
    right->addWidget(chipsSection(page));
    right->addWidget(statesSection(page));
    // The states give up their spare height first; the motion rows are all fixed-size pieces.
    QWidget* motion = makeMotionGallerySection(page);
    // Minimum makes the size hint the least height the layout may give, so a tight column cannot
    // squeeze these rows.
    motion->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    right->addWidget(motion);
    right->addStretch(1);
    // The columns share the width 11 to 10. With 1188 px to divide, that is about 622 px on the
    // left and 566 px on the right, as long as the contents can shrink that far.
    columns->addLayout(left, 11);
    columns->addLayout(right, 10);
    col->addLayout(columns, 1);
    return page;
}

// findChildren looks through the whole tree below root but leaves out root itself, so an animated
// widget passed as root is not settled. Call it once the tree is complete, because widgets added
// afterwards are missed. root must not be null.
void settleKitAnimations(QWidget* root) {
    for (Reveal* r : root->findChildren<Reveal*>()) r->finishNow();
    for (PressableSurface* s : root->findChildren<PressableSurface*>()) s->settle();
    for (MarkLoader* m : root->findChildren<MarkLoader*>()) m->finishFade();
    for (SelectSweep* s : root->findChildren<SelectSweep*>()) s->settle();
    for (SwapContent* s : root->findChildren<SwapContent*>()) s->settle();
    for (CountUpText* t : root->findChildren<CountUpText*>()) t->finishNow();
    for (ScrollMoreIndicator* i : root->findChildren<ScrollMoreIndicator*>()) i->settle();
}
