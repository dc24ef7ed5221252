/*
 * Draws and wires the shared controls of the settings screens: panels of rows, a text field, a
 * wrapping row, dialogs, chips and a line that reports an outcome. Sizes are given in design units
 * and resolved through UiMetrics, in watchUiScale callbacks for fixed sizes and margins and afresh
 * in the size hints and painting. The field and the chip keep their config as live state, which
 * applyState and rebuild push on to the parts they own. ResultLineController holds the message and
 * its timer, and its changed signal drives ResultLine::sync. showSettingsConfirm shows a
 * SettingsDialog through the OverlayHost and waits for its route to finish.
 */
#include "presentation/widgets/settings/settings_kit.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/focus_ring.h"
#include "presentation/widgets/common/kit_accessible.h"

#include "core/errors/player_facing_failure.h"
#include "core/lifecycle/app_lifecycle.h"
#include "core/utils/clock.h"
#include "ui/theme/app_shape.h"
#include "ui/theme/app_theme.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/custom_dialog.h"
#include "presentation/widgets/common/glow_cache.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/motion/content_motion.h"
#include "presentation/widgets/motion/motion_curves.h"
#include "presentation/widgets/motion/pressable_surface.h"
#include "presentation/widgets/motion/reveal.h"
#include "presentation/widgets/settings/callout_controls.h"

#include <cmath>
#include <QAccessible>
#include <QBoxLayout>
#include <QCoroSignal>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVariantAnimation>
#include <QtMath>

// The returned function captures only the colour and builds the style from the metrics it is
// handed, so the caption follows a later change of text scale. The colour is read as ARGB with its
// alpha kept.
std::function<TextStyle(const UiMetrics&)> settingsCaption(unsigned colour) {
    return [colour](const UiMetrics& m) { return AppTheme::caption11(m.textScale()).withColor(QColor::fromRgba(colour)); };
}
#include <algorithm>

namespace {
using argb::c;

KitTextOptions lines(int maxLines = 0) {
    KitTextOptions o;
    o.maxLines = maxLines;
    return o;
}

// The kit's surfaces: a fill with corners of 2.
void fillRounded(QWidget* w, const QColor& colour) {
    // The zoom is read at each paint, so the corners need no scale watcher of their own. With the
    // pen off, the fill is all that is drawn and reaches the widget's edges.
    const double z = UiMetrics::of(w).zoom;
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(w->rect(), 2 * z, 2 * z);
}

constexpr auto bare = [](QWidget* owner) { return bare_layouts::vbox(owner); };

// A fixed horizontal gap of `design` pixels that follows the scale (a plain spacing would keep the
// size it had when the row was built, before it was in its window).
void addSideGap(QBoxLayout* l, QWidget* owner, double design) {
    auto* spacer = new QWidget(owner);
    // Clicks in the gap go to whatever lies beneath, so a tappable row has no dead strip between
    // its parts.
    spacer->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(spacer);
    // At least one pixel is kept, so a gap never vanishes at a small scale: a result of 0.4 would
    // round to 0 and is raised to 1. The height of 1 keeps the spacer from making the row taller.
    watchUiScale(spacer, [spacer, design](const UiMetrics& m) { spacer->setFixedSize(std::max(1, qRound(m.px(design))), 1); });
}

// The vertical counterpart of addSideGap: the height follows the scale and the width stays at 1,
// so the spacer never widens its column.
void addGap(QBoxLayout* l, QWidget* owner, double design) {
    auto* spacer = new QWidget(owner);
    spacer->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(spacer);
    watchUiScale(spacer, [spacer, design](const UiMetrics& m) { spacer->setFixedSize(1, std::max(1, qRound(m.px(design)))); });
}

// A design-pixel field editor look: dense, the kit's cursor colour, a cut outline that turns red.
void styleEditor(QWidget* editor, bool tabular, bool error) {
    // Sets font, palette and style sheet from the current metrics. SettingsField::applyState runs
    // it on every scale change and every change of error or enabled state, so it has to give the
    // same result when called again with nothing changed.
    const UiMetrics m = UiMetrics::of(editor);
    const TextStyle s = tabular ? tabularCaptionStyle(m.textScale()) : AppTheme::body13(m.textScale()).withColor(c(SettingsColors::bright));
    editor->setFont(s.font());
    QPalette pal = editor->palette();
    pal.setColor(QPalette::Text, s.color);
    pal.setColor(QPalette::PlaceholderText, c(SettingsColors::dim));
    pal.setColor(QPalette::Base, c(SettingsColors::raised));
    pal.setColor(QPalette::Highlight, withAlpha(c(SettingsColors::accent), 0.4));
    editor->setPalette(pal);
    const int pad = qRound(m.px(10));
    // The first two places are filled together with the text and border colours, then come the
    // vertical and the horizontal padding. name() writes the colour as #RRGGBB, so an alpha in the
    // text colour does not reach the sheet. The padding of 6 and the border of 1 are counted again
    // in the field's height for several lines; change them together.
    const QString css = QStringLiteral("background:#0A111B; color:%1; border:1px solid %2; border-radius:2px; padding:%3px %4px; selection-background-color:#3D8BFF;")
                            .arg(s.color.name(), error ? QStringLiteral("#FF4D4D") : QStringLiteral("rgba(255,255,255,41)"))
                            .arg(qRound(m.px(6)))
                            .arg(pad);
    // A new sheet re-polishes the widget, which runs the scale watcher again: set it only on a change.
    if (editor->styleSheet() != css) editor->setStyleSheet(css);
}
}  // namespace

// ---- hairline, group, rows ----------------------------------------------------------------------

SettingsHairline::SettingsHairline(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settings-hairline"));
    // One pixel at every scale: unlike the gaps, the line has no scale watcher.
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsHairline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), c(SettingsColors::separator));
}

SettingsGroup::SettingsGroup(std::optional<QString> title, QList<QWidget*> children, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settings-group"));
    auto* col = bare(this);
    watchUiScale(this, [col](const UiMetrics& m) { col->setContentsMargins(qRound(m.px(24)), qRound(m.px(8)), qRound(m.px(24)), qRound(m.px(8))); });
    if (title) {
        addGap(col, this, 12);
        m_title = new KitText(*title, KitText::scaled(AppTheme::eyebrow11), lines(), this);
        col->addWidget(m_title);
        addGap(col, this, 4);
    }
    // A hairline goes in before each child but the first, so three children get two lines and a
    // single child gets none. None is placed between the title and the first child.
    for (int i = 0; i < children.size(); ++i) {
        if (i > 0) col->addWidget(new SettingsHairline(this));
        col->addWidget(children[i]);
    }
}

// Looks at direct children only, so the lines of a group nested in one of the rows are not
// counted.
int SettingsGroup::separatorCount() const { return int(findChildren<SettingsHairline*>(QString(), Qt::FindDirectChildrenOnly).size()); }

void SettingsGroup::paintEvent(QPaintEvent*) {
    fillRounded(this, c(SettingsColors::panel));
}

SettingsRow::SettingsRow(SettingsRowConfig cfg, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settings-row"));
    auto* outer = bare(this);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    outer->addLayout(line);
    // Copied out because the watcher runs again long after the config parameter is gone; capturing
    // cfg by reference would dangle.
    const bool dense = cfg.dense;
    watchUiScale(this, [outer, dense](const UiMetrics& m) {
        const int v = qRound(m.px(dense ? 12 : 16));
        outer->setContentsMargins(0, v, 0, v);
    });
    if (cfg.leading) {
        line->addWidget(cfg.leading, 0, Qt::AlignVCenter);
        addSideGap(line, this, 12);
    }
    auto* texts = new QWidget(this);
    auto* tcol = bare(texts);
    m_title = new KitText(cfg.title, KitText::scaled(dense ? AppTheme::title16 : AppTheme::title19), lines(), texts);
    m_title->setObjectName(QStringLiteral("settings-row-title"));
    tcol->addWidget(m_title);
    // The content replaces the subtitle line; an empty subtitle shows no line and no gap.
    if (cfg.subtitleContent) {
        addGap(tcol, texts, 2);
        tcol->addWidget(cfg.subtitleContent);
    } else if (cfg.subtitle && !cfg.subtitle->isEmpty()) {
        addGap(tcol, texts, 2);
        m_subtitle = new KitText(*cfg.subtitle, KitText::scaled(AppTheme::caption11), lines(), texts);
        m_subtitle->setObjectName(QStringLiteral("settings-row-subtitle"));
        tcol->addWidget(m_subtitle);
    }
    // The stretch of 1 gives the texts all the width left over, which pushes the trailing widget
    // to the right edge and lines it up from row to row.
    line->addWidget(texts, 1, Qt::AlignVCenter);
    if (cfg.trailing) {
        addSideGap(line, this, 16);
        line->addWidget(cfg.trailing, 0, Qt::AlignVCenter);
    }
    // Sits in the outer column under the whole line, so it starts at the row's left edge, under
    // the leading widget and not under the title. Left alignment lets it keep its own width.
    if (cfg.below) {
        addGap(outer, this, 12);
        outer->addWidget(cfg.below, 0, Qt::AlignLeft);
    }
}

// ---- link row -----------------------------------------------------------------------------------

namespace {
// A chevron pointing right, drawn as two strokes.
class ChevronRight : public QWidget {
public:
    ChevronRight() {
        watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(qRound(m.px(20)), qRound(m.px(20))); });
    }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The points are laid out on a grid of 20 and scaled by the widget's width: at a width of
        // 30 the factor is 1.5 and the tip at (13, 10) lands on (19.5, 15). The stroke width
        // scales with it.
        const double s = width() / 20.0;
        p.setPen(QPen(c(SettingsColors::soft), 1.6 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(8 * s, 5 * s), QPointF(13 * s, 10 * s), QPointF(8 * s, 15 * s)}));
    }
};
}  // namespace

SettingsLinkRow::SettingsLinkRow(SettingsLinkRowConfig cfg, QWidget* parent) : QWidget(parent), m_onTap(std::move(cfg.onTap)) {
    setObjectName(QStringLiteral("settings-link-row"));
    setAttribute(Qt::WA_Hover);
    auto* col = bare(this);
    watchUiScale(this, [col](const UiMetrics& m) { col->setContentsMargins(qRound(m.px(4)), 0, qRound(m.px(4)), 0); });
    SettingsRowConfig row;
    row.title = cfg.title;
    row.subtitle = cfg.subtitle;
    row.dense = true;
    row.leading = new CalloutIcon(cfg.icon, 20, c(SettingsColors::soft));
    row.trailing = cfg.trailing ? cfg.trailing : new ChevronRight;
    row.below = cfg.below;
    col->addWidget(new SettingsRow(row, this));
    // Asks m_onTap and not cfg.onTap, which was moved from in the initialiser. A row without an
    // action shows the plain arrow and is left out of the Tab order.
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(m_onTap ? Qt::StrongFocus : Qt::NoFocus);
    setAccessibleName(cfg.title);
    setEnabled(true);
}

// Real enter and leave events go through here too, so a still snapshot shows the same fill as a
// hovered row.
void SettingsLinkRow::setHoveredForPreview(bool h) {
    m_hovered = h;
    update();
}

void SettingsLinkRow::paintEvent(QPaintEvent*) {
    if (showsHoverFill()) fillRounded(this, c(SettingsColors::raised));
}

void SettingsLinkRow::enterEvent(QEnterEvent*) { setHoveredForPreview(true); }
void SettingsLinkRow::leaveEvent(QEvent*) { setHoveredForPreview(false); }

void SettingsLinkRow::mouseReleaseEvent(QMouseEvent* e) {
    // The tap counts on release and only inside the row, so a press can be called off by dragging
    // away before letting go.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap) m_onTap();
}

void SettingsLinkRow::keyPressEvent(QKeyEvent* e) {
    if (m_onTap && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
        // Returning without the base call leaves the event accepted, so the key that activates the
        // row does not also reach a parent. Other keys go to the base class, which lets them
        // travel on.
        m_onTap();
        return;
    }
    QWidget::keyPressEvent(e);
}

// ---- field --------------------------------------------------------------------------------------

SettingsField::SettingsField(SettingsFieldConfig cfg, QWidget* parent) : QWidget(parent), m_config(std::move(cfg)) {
    setObjectName(QStringLiteral("settings-field"));
    auto* col = bare(this);
    // The style is left empty here because the label's colour depends on the error; applyState
    // sets it at the end of the constructor.
    m_label = new KitText(m_config.label.toUpper(), {}, lines(), this);
    col->addWidget(m_label);
    addGap(col, this, 6);
    QWidget* editor;
    // Exactly one of m_line and m_multi is created, decided here for good by maxLines. editor(),
    // text() and setText() rely on that: when m_line is null they use m_multi without a check.
    if (m_config.maxLines <= 1) {
        m_line = new QLineEdit;
        m_line->setFrame(false);
        if (m_config.hint) m_line->setPlaceholderText(*m_config.hint);
        if (m_config.maxLength) m_line->setMaxLength(*m_config.maxLength);
        // textChanged also fires for text set from code, so setText on the field reaches onChanged
        // just as typing does. A caller that writes the value back from onChanged has to allow for
        // that.
        connect(m_line, &QLineEdit::textChanged, this, [this](const QString& t) {
            if (m_config.onChanged) m_config.onChanged(t);
            Q_EMIT textChanged(t);
        });
        editor = m_line;
    } else {
        m_multi = new QPlainTextEdit;
        m_multi->setFrameShape(QFrame::NoFrame);
        // Tab moves on to the next control, as it does in the single-line field, and does not type
        // a tab character.
        m_multi->setTabChangesFocus(true);
        if (m_config.hint) m_multi->setPlaceholderText(*m_config.hint);
        connect(m_multi, &QPlainTextEdit::textChanged, this, [this] {
            QString t = m_multi->toPlainText();
            // The hard limit, with no counter shown: extra characters are cut off.
            if (m_config.maxLength && t.size() > *m_config.maxLength) {
                t.truncate(*m_config.maxLength);
                // Without the block, setPlainText would emit textChanged and run this handler
                // inside itself, reporting one edit twice. With a limit of 5, "abcdefg" becomes
                // "abcde" and the listeners hear only "abcde". Replacing the text puts the cursor
                // at the start, hence the move to the end.
                const QSignalBlocker block(m_multi);
                m_multi->setPlainText(t);
                m_multi->moveCursor(QTextCursor::End);
            }
            if (m_config.onChanged) m_config.onChanged(t);
            Q_EMIT textChanged(t);
        });
        editor = m_multi;
    }
    editor->setObjectName(QStringLiteral("settings-field-input"));
    // Only the editor is handed to the shake, so the label and the error text stay still and
    // readable while it moves.
    m_shake = new Shake(editor, 0, 8, 320, this);
    col->addWidget(m_shake);
    m_errorGap = new QWidget(this);
    col->addWidget(m_errorGap);
    m_errorText = new KitText(QString(), KitText::scaled(AppTheme::caption11, c(SettingsColors::error)), lines(), this);
    m_errorText->setObjectName(QStringLiteral("settings-field-error"));
    col->addWidget(m_errorText);
    if (m_config.help && !m_config.help->isEmpty()) {
        m_help = new KitText(*m_config.help, KitText::scaled(AppTheme::caption11), lines(), this);
        m_help->setObjectName(QStringLiteral("settings-field-help"));
        col->addWidget(m_help);
    }
    watchUiScale(this, [this](const UiMetrics& m) {
        m_errorGap->setFixedHeight(qRound(m.px(6)));
        // One line's height plus the editor's padding of 6 above and below and its border of 1 on
        // each side. With a line height of 20 at scale 1 that is 34, and a field of 4 lines
        // becomes 34 + 3 * 20 = 94. The single-line editor keeps its own height.
        const int lineH = qRound(AppTheme::body13(m.textScale()).lineHeightPx() + m.px(12) + 2);
        if (m_multi) m_multi->setFixedHeight(lineH + qRound(AppTheme::body13(m.textScale()).lineHeightPx()) * (m_config.maxLines - 1));
        applyState();
    });
    // Queued so that it runs from the event loop, after the caller has had the chance to place the
    // field in its window.
    if (m_config.autofocus) QMetaObject::invokeMethod(editor, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);
    applyState();
}

QWidget* SettingsField::editor() const { return m_line ? static_cast<QWidget*>(m_line) : m_multi; }

QString SettingsField::text() const { return m_line ? m_line->text() : m_multi->toPlainText(); }

// Goes through the editor, so the length limit applies and the change handlers run as for typed
// text.
void SettingsField::setText(const QString& t) {
    if (m_line) m_line->setText(t);
    else m_multi->setPlainText(t);
}

bool SettingsField::errorShown() const { return m_config.error && !m_config.error->isEmpty(); }

void SettingsField::setError(std::optional<QString> error) {
    // Has to be worked out before the new error is stored. The same error set twice shakes once;
    // an error that is cleared and then set again shakes again, as the stored value was empty in
    // between. An empty string counts as no error.
    const bool fresh = error && !error->isEmpty() && error != m_config.error;
    m_config.error = std::move(error);
    if (fresh) m_shake->setTrigger(++m_shakes);
    applyState();
}

void SettingsField::setEnabled(bool enabled) {
    // Only the editor is disabled; the label, help and error keep their look. QWidget::setEnabled
    // is not virtual, so a call through a QWidget pointer does not come here.
    m_config.enabled = enabled;
    applyState();
}

// The one place that turns the stored config into what is on screen, so every setter changes
// m_config and then calls it. The error takes the place of the help text: the two are never shown
// together, and the gap above them goes only when there is neither.
void SettingsField::applyState() {
    const bool err = errorShown();
    m_label->setStyleFn(KitText::scaled(AppTheme::eyebrow11, c(err ? SettingsColors::error : SettingsColors::soft)));
    m_errorText->setText(err ? *m_config.error : QString());
    m_errorText->setVisible(err);
    m_errorGap->setVisible(err || m_help);
    if (m_help) m_help->setVisible(!err);
    editor()->setEnabled(m_config.enabled);
    styleEditor(editor(), m_config.tabular, err);
}

// ---- dialog -------------------------------------------------------------------------------------

FlowRow::FlowRow(QList<QWidget*> items, Qt::Alignment alignment, double gap, QWidget* parent)
    : QWidget(parent), m_items(std::move(items)), m_alignment(alignment), m_gap(gap) {
    // The row becomes the parent of its items and so owns them. They are in no layout: their
    // positions come from layoutFor alone.
    for (QWidget* w : m_items) w->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize FlowRow::sizeHint() const {
    int w = 0, h = 0;
    // The width of everything on one line. Each item adds a gap after itself and the last one is
    // taken off below: widths 40 and 60 with a gap of 8 give 116 - 8 = 108. With no items the
    // result would be negative, hence the floor at 0.
    for (QWidget* i : m_items) w += i->sizeHint().width() + gap(), h = std::max(h, i->sizeHint().height());
    return QSize(std::max(0, w - gap()), h);
}

QSize FlowRow::minimumSizeHint() const {
    int w = 0;
    // The widest single item, since the row can wrap down to one item a run but cannot split an
    // item.
    for (QWidget* i : m_items) w = std::max(w, i->sizeHint().width());
    // The height comes from heightForWidth once the width is known; one run is the least.
    return QSize(w, sizeHint().height());
}

int FlowRow::gap() const { return qRound(UiMetrics::of(this).px(m_gap)); }

void FlowRow::setBalanced(bool balanced) {
    m_balanced = balanced;
    updateGeometry();
    // A new arrangement at an unchanged width may bring no resize, so the items are placed here
    // directly; updateGeometry only tells the parent layout that the height may differ.
    layoutFor(width(), true);
}

QList<QList<QWidget*>> FlowRow::runsFor(int width) const {
    QList<QList<QWidget*>> runs(1);
    int x = 0;
    for (QWidget* i : m_items) {
        const int iw = i->sizeHint().width();
        // A run is broken only when it already holds something, so an item wider than the row gets
        // a run of its own and no empty run is left before it. Three items of 50 with a gap of 10
        // in a width of 120: the second ends at 110 and stays, the third would end at 170 and
        // wraps.
        if (!runs.last().isEmpty() && x + iw > width) runs.push_back({}), x = 0;
        runs.last().push_back(i);
        x += iw + gap();
    }
    if (!m_balanced || runs.size() < 2) return runs;
    // The fewest runs of equal counts whose every run fits; one item a run always does.
    const int n = int(m_items.size());
    // Starts at half the items, rounded up, because all of them on one run is already known not to
    // fit. Four items of 50 with a gap of 10 in a width of 170 first wrap as 3 and 1; a count of 2
    // gives two runs of 110, which fit, so the result is 2 and 2. Five items begin with 3 and 2.
    for (int count = (n + 1) / 2; count >= 1; --count) {
        QList<QList<QWidget*>> even;
        bool fits = true;
        for (int start = 0; start < n && fits; start += count) {
            even.push_back(m_items.mid(start, count));
            int w = 0;
            for (QWidget* i : even.last()) w += i->sizeHint().width() + gap();
            fits = w - gap() <= width || even.last().size() == 1;
        }
        if (fits) return even;
    }
    return runs;
}

// Returns the height the items need at this width and moves them only when `apply` is set, so
// measuring and placing cannot disagree. Two runs of height 20 with a gap of 8 add up to 56, less
// the last gap: 48. An empty row gives 0.
int FlowRow::layoutFor(int width, bool apply) const {
    const QList<QList<QWidget*>> runs = runsFor(width);
    int y = 0;
    for (const auto& run : runs) {
        int rw = 0, rh = 0;
        for (QWidget* i : run) rw += i->sizeHint().width() + gap(), rh = std::max(rh, i->sizeHint().height());
        rw -= gap();
        // Right alignment starts each run at the space left over, worked out run by run, so a
        // short last run also ends at the right edge.
        int rx = m_alignment & Qt::AlignRight ? width - rw : 0;
        for (QWidget* i : run) {
            const QSize s = i->sizeHint();
            // Items are centred across their run.
            if (apply) i->setGeometry(rx, y + (rh - s.height()) / 2, s.width(), s.height());
            rx += s.width() + gap();
        }
        y += rh + gap();
    }
    return std::max(0, y - gap());
}

SettingsDialog::SettingsDialog(SettingsDialogConfig cfg, QWidget* parent) : QWidget(parent), m_width(cfg.width) {
    setObjectName(QStringLiteral("settings-dialog"));
    // The kit dialog's frame, type and spacing, so a settings question looks like every other
    // dialog of the app: its surface and entrance, the title over the message, an equal-share
    // button row 24 under them.
    auto* surface = new DsDialogSurface;
    surface->setObjectName(QStringLiteral("ds-dialog-surface"));
    auto* col = bare(surface);
    // Read at scale 1 because the watcher below scales the paddings itself; a theme that was
    // already scaled would be scaled twice.
    const CustomDialogTheme t = AppTheme::dialogTheme(1.0);
    watchUiScale(surface, [col, t](const UiMetrics& m) {
        const int h = qRound(m.logical(t.horizontalPadding)), v = qRound(m.logical(t.verticalPadding));
        col->setContentsMargins(h, v, h, v);
    });
    // Does the work of addGap but through m.logical, the unit the dialog's paddings and width use.
    // Each optional part brings its own gap, so leaving out the eyebrow, body, content or actions
    // leaves no empty space behind.
    const auto logicalGap = [surface, col](double logical) {
        auto* spacer = new QWidget(surface);
        spacer->setAttribute(Qt::WA_TransparentForMouseEvents);
        col->addWidget(spacer);
        watchUiScale(spacer, [spacer, logical](const UiMetrics& m) { spacer->setFixedSize(1, std::max(1, qRound(m.logical(logical)))); });
    };
    KitTextOptions wrap;
    wrap.wrap = true;
    if (cfg.eyebrow) {
        auto* eyebrow = new KitText(*cfg.eyebrow, KitText::fixed(AppTheme::eyebrow11Fixed()), wrap, surface);
        eyebrow->setObjectName(QStringLiteral("settings-dialog-eyebrow"));
        col->addWidget(eyebrow);
        logicalGap(4);
    }
    auto* title = new KitText(cfg.title, KitText::fixed(AppTheme::title19Fixed()), wrap, surface);
    title->setObjectName(QStringLiteral("settings-dialog-title"));
    col->addWidget(title);
    if (cfg.body) {
        logicalGap(8);
        auto* body = new KitText(*cfg.body, KitText::fixed(AppTheme::body13Fixed()), wrap, surface);
        body->setObjectName(QStringLiteral("settings-dialog-body"));
        col->addWidget(body);
    }
    if (cfg.content) {
        logicalGap(16);
        col->addWidget(cfg.content);
    }
    if (!cfg.actions.isEmpty()) {
        logicalGap(24);
        col->addWidget(new DsDialogActionRow(cfg.actions, surface));
    }
    auto* l = bare(this);
    l->addWidget(dsDialogEntrance(surface, this));
}

QSize SettingsDialog::sizeHint() const {
    const int w = qRound(UiMetrics::of(this).logical(m_width));
    return QSize(w, heightForWidth(w));
}

// A width above the dialog's own is cut to it before measuring. With a cap of 440, an offer of 600
// is measured at 440, so the height allows for the lines the text really wraps to; an offer of 300
// is measured at 300.
int SettingsDialog::heightForWidth(int w) const { return layout()->totalHeightForWidth(std::min(w, qRound(UiMetrics::of(this).logical(m_width)))); }

// ---- header -------------------------------------------------------------------------------------

SettingsHeader::SettingsHeader(SettingsHeaderConfig cfg, QWidget* parent) : QWidget(parent), m_atRest(Reveal::markSeen(cfg.revealId)) {
    setObjectName(QStringLiteral("settings-header"));
    auto* col = bare(this);
    auto* eyebrow = new KitText(cfg.eyebrow, KitText::scaled(AppTheme::eyebrow11), lines(), this);
    eyebrow->setObjectName(QStringLiteral("settings-header-eyebrow"));
    col->addWidget(eyebrow);
    addGap(col, this, 4);
    auto* title = new KitText(cfg.title, KitText::scaled(AppTheme::headline27), lines(2));
    title->setObjectName(QStringLiteral("settings-header-headline"));
    Reveal::Config rc;
    rc.rise = 12;
    rc.durationMs = 320;
    // m_atRest holds what Reveal::markSeen returned for this revealId, and when it is true the
    // title and description are built without the entrance.
    rc.animate = !m_atRest;
    rc.replayOnEntrance = true;
    m_titleReveal = new Reveal(title, rc, this);
    col->addWidget(m_titleReveal);
    if (!cfg.description.isEmpty()) {
        addGap(col, this, 4);
        auto* desc = new KitText(cfg.description, KitText::scaled(AppTheme::body13), lines());
        desc->setObjectName(QStringLiteral("settings-header-description"));
        desc->setMaxWidth(560);
        // Set after the title's reveal has been built from the same config, so only the
        // description waits the extra 60 ms.
        rc.delayMs = 60;
        m_descriptionReveal = new Reveal(desc, rc, this);
        col->addWidget(m_descriptionReveal, 0, Qt::AlignLeft);
        // Capped at the width its lines are measured at: a narrower cap below the design width would
        // leave the text a line short of the height it asked for.
        watchUiScale(desc, [desc](const UiMetrics& m) { desc->setMaximumWidth(int(std::ceil(560 * m.zoom))); });
    }
}

// ---- tag ----------------------------------------------------------------------------------------

SettingsTag::SettingsTag(QString label, QColor color, QWidget* parent) : QWidget(parent), m_label(std::move(label)), m_color(color) {
    setObjectName(QStringLiteral("settings-tag"));
    kit_a11y::setPaintedText(this, m_label.toUpper());
    watchUiScale(this, [this](const UiMetrics&) { updateGeometry(); });
}

// A border in the hairline colour gets a label in the soft colour; any other border colour is used
// for the label as well. The comparison includes alpha, so the same hue at another opacity counts
// as a different colour.
QColor SettingsTag::textColorFor(const QColor& border) { return border.rgba() == SettingsColors::hairline ? c(SettingsColors::soft) : border; }

TextStyle SettingsTag::style(double textScale) const {
    const TextStyle base = AppTheme::label12(textScale);
    // Shrinks the label style by 11/13 and leaves its text scale in place: a base size of 13
    // becomes 11, and 19.5 becomes 16.5.
    return base.withFontSize(base.fontSize * 11.0 / 13.0).withColor(textColor());
}

QSize SettingsTag::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const TextStyle s = style(m.textScale());
    // Padding of 6 at the sides and 3 above and below, plus 2 for the one-pixel border on both
    // sides. A text 30 wide at scale 1 gives 30 + 12 + 2 = 44. Rounded up, so a fraction of a
    // pixel never cuts the last letter.
    return QSize(qCeil(kitTextWidth(m_label.toUpper(), s) + 2 * m.px(6) + 2), qCeil(s.lineHeightPx() + 2 * m.px(3) + 2));
}

void SettingsTag::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_color, 1));
    p.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so the half-pixel inset keeps the one-pixel border inside
    // the widget and on whole pixels.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2 * m.zoom, 2 * m.zoom);
    KitTextOptions o;
    o.wrap = false;
    o.alignment = Qt::AlignCenter;
    drawKitText(p, rect(), m_label.toUpper(), style(m.textScale()), o);
}

// ---- chip ---------------------------------------------------------------------------------------

SettingsChip::SettingsChip(SettingsChipConfig cfg, QWidget* parent) : QWidget(parent), m_config(std::move(cfg)) {
    setObjectName(QStringLiteral("settings-chip"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(m_config.semanticLabel.value_or(m_config.label));
    focus_ring::setShape(this, QSizeF(6, 11));
    SelectSweep::Config sc;
    sc.selected = m_config.selected;
    sc.color = c(SettingsColors::accent);
    sc.direction = m_config.sweepFrom;
    sc.shape = CutShapeBorder(QSizeF(6, 11));
    sc.slot = m_config.slot;
    m_sweep = new SelectSweep(this, sc);
    m_cue = new SweepCueBuilder(m_config.slot, [this](const SweepCue&) { QWidget::update(); }, this);
    // A fitted chip takes whatever width its parent gives it, and paintEvent shrinks the label to
    // suit. Any other chip is fixed to the width of its label.
    setSizePolicy(m_config.fitted ? QSizePolicy::Ignored : QSizePolicy::Fixed, QSizePolicy::Fixed);
    watchUiScale(this, [this](const UiMetrics& m) {
        setFixedHeight(sizeHint().height());
        if (!m_config.fitted) setFixedWidth(sizeHint().width());
        Q_UNUSED(m);
    });
}

// Changes only the selection and how the sweep runs; label, icon and callback stay as they were
// built. The sweep is given its direction and slot before the selection, so a sweep that the
// selection sets off already has them.
void SettingsChip::rebuild(bool selected, SweepDirection sweepFrom, std::optional<SweepSlot> slot) {
    const bool was = m_config.selected;
    m_config.selected = selected;
    // A reader hears a chip of a group become the chosen one, and the one before it let go.
    if (was != selected) kit_a11y::notifyChecked(this);
    m_config.sweepFrom = sweepFrom;
    m_config.slot = slot;
    m_sweep->setDirection(sweepFrom);
    m_sweep->setSlot(slot);
    m_sweep->setSelected(selected);
    m_cue->setSlot(slot);
    m_cue->rebuild();
    QWidget::update();
}

SweepCue SettingsChip::cue() const { return m_cue->cue(); }

// A selected chip glows only until its cue reports that it has arrived, so a chip at rest shows
// none.
bool SettingsChip::glowShown() const { return m_config.glow && m_config.selected && !cue().arrived; }

QColor SettingsChip::labelColor() const { return c(highlighted() ? SettingsColors::onHighlight : SettingsColors::soft); }

QSize SettingsChip::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    const TextStyle s = AppTheme::label12(m.textScale());
    // Side padding of 14, and an icon adds 16 plus a gap of 8: a label 40 wide with an icon needs
    // 40 + 28 + 24 = 92 at scale 1. paintEvent uses the same numbers, so the two have to change
    // together.
    double w = kitTextWidth(m_config.label.toUpper(), s) + 2 * m.px(14);
    if (m_config.iconPainter) w += m.px(16) + m.px(8);
    return QSize(qCeil(w), qCeil(s.lineHeightPx() + 2 * m.px(10)));
}

QSize SettingsChip::minimumSizeHint() const {
    if (!m_config.fitted) return sizeHint();
    return QSize(qRound(UiMetrics::of(this).px(40)), sizeHint().height());
}

void SettingsChip::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const double z = m.zoom;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    const QSizeF cut = QSizeF(6, 11) * z;
    const QPainterPath outline = cutShapePath(r, cut);
    if (glowShown()) {
        // Painted before the fill so that it shows only around the chip. The cache key holds the
        // chip's width and height because the outline being blurred depends on them.
        const QList<BoxShadow> glow = GlowTheme(1.0).scaleShadows({BoxShadow{c(0x8C3D8BFF), QPointF(), 12, 0}});
        for (const BoxShadow& s : glow)
            GlowCache::instance().paint(p, QStringLiteral("settings-chip-%1x%2").arg(width()).arg(height()), outline, s.color,
                                        PressableSurface::restSigma(s.blurRadius) * z);
    }
    p.fillPath(outline, c(SettingsColors::raised));
    m_sweep->paint(p, r, z);
    QPen pen(c(m_config.selected ? SettingsColors::accent : SettingsColors::hairline), 1);
    pen.setJoinStyle(Qt::MiterJoin);
    p.strokePath(cutShapePath(r.adjusted(0.5, 0.5, -0.5, -0.5), cut), pen);

    const TextStyle base = AppTheme::label12(m.textScale());
    const QRectF inner = r.adjusted(m.px(14), m.px(10), -m.px(14), -m.px(10));
    const QString label = m_config.label.toUpper();
    const double iconW = m_config.iconPainter ? m.px(16) + m.px(8) : 0.0;
    double textW = kitTextWidth(label, base);
    double fit = 1.0;
    // A fitted label stays on one line, scaled down to the room it has.
    if (m_config.fitted && textW + iconW > inner.width() && textW > 0) fit = std::max(0.1, (inner.width() - iconW) / textW);
    const TextStyle style = base.withFontSize(base.fontSize * fit);
    textW *= fit;
    const double total = textW + iconW;
    // Icon and text are centred as one block. When they are wider than the room, the block starts
    // at the left padding and runs over on the right.
    const double x0 = inner.left() + std::max(0.0, (inner.width() - total) / 2);
    // Painter and colour are parameters so that the plain path and the sweep's paintLabel draw the
    // label at exactly the same place.
    const auto draw = [&](QPainter& painter, const QColor& colour) {
        if (m_config.iconPainter) {
            const double is = m.px(16);
            m_config.iconPainter(painter, QRectF(x0, r.center().y() - is / 2, is, is), colour);
        }
        KitTextOptions o;
        o.wrap = false;
        o.overflowVisible = true;
        o.alignment = Qt::AlignLeft | Qt::AlignVCenter;
        drawKitText(painter, QRectF(x0 + iconW, r.top(), textW + 2, r.height()), label, style.withColor(colour), o);
    };
    if (highlighted()) m_sweep->paintLabel(p, r, c(SettingsColors::onHighlight), c(SettingsColors::soft), draw);
    else draw(p, c(SettingsColors::soft));
}

void SettingsChip::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_config.onTap) m_config.onTap();
}

void SettingsChip::keyPressEvent(QKeyEvent* e) {
    if (m_config.onTap && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
        m_config.onTap();
        return;
    }
    QWidget::keyPressEvent(e);
}

// ---- result line --------------------------------------------------------------------------------

ResultLineController::ResultLineController(QObject* parent) : QObject(parent) {}

ResultLineController::~ResultLineController() { dispose(); }

void ResultLineController::show(const QString& message, bool error) {
    // Stopped first, so the timer of the message before cannot clear this one early. Each call
    // starts the full clearAfterMs again, also for the same text.
    if (m_timer) m_timer->stop();
    m_message = message;
    m_color = c(error ? SettingsColors::error : SettingsColors::soft);
    Q_EMIT changed();
    m_timer = Clock::instance().createTimer();
    m_timer->setSingleShot(true);
    // Clears the message but leaves the colour; the signal then lets the line fade its text out.
    connect(m_timer.get(), &ClockTimer::timeout, this, [this] {
        m_message.reset();
        Q_EMIT changed();
    });
    m_timer->start(clearAfterMs);
}

bool ResultLineController::timerRunning() const { return m_timer && m_timer->isActive(); }

// May be called more than once. It stops the pending clear but neither drops the message nor emits
// changed, so a line keeps showing what it has.
void ResultLineController::dispose() {
    if (m_timer) m_timer->stop();
    m_timer.reset();
}

ResultLine::ResultLine(ResultLineController* controller, QWidget* parent) : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("settings-result-line"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_inAnim = std::make_unique<QVariantAnimation>();
    m_outAnim = std::make_unique<QVariantAnimation>();
    m_inAnim->setDuration(180);
    m_outAnim->setDuration(120);
    m_inAnim->setStartValue(0.0);
    m_inAnim->setEndValue(1.0);
    m_outAnim->setStartValue(1.0);
    m_outAnim->setEndValue(0.0);
    connect(m_inAnim.get(), &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_in = MotionCurves::entrance.valueAt(v.toDouble());
        QWidget::update();
    });
    connect(m_outAnim.get(), &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The value runs from 1 down to 0, so 1 - v is the progress in time and the curve is
        // applied to that. If the curve gives 0.25 at half time, the old text is still at 0.75.
        m_out = 1.0 - MotionCurves::standardAccelerate.valueAt(1.0 - v.toDouble());
        QWidget::update();
    });
    if (controller) {
        connect(controller, &ResultLineController::changed, this, &ResultLine::sync);
        // A message already up when the line is built is taken over as it stands: it is not read
        // out and not counted as a transition.
        m_text = controller->message().value_or(QString());
        m_color = controller->color();
    }
    // Read as the line it shows; a new outcome is said from the window's announcer, as the line
    // is up (empty) all the while and would read as an empty notification each time it shows.
    kit_a11y::setPaintedText(this, m_text);
    watchUiScale(this, [this](const UiMetrics&) { updateGeometry(); });
}

void ResultLine::sync() {
    if (!m_controller) return;
    const QString next = m_controller->message().value_or(QString());
    const QColor colour = m_controller->color();
    // Keyed by the text: the same text again only restarts the controller's timer.
    if (next == m_text) {
        m_color = colour;
        QWidget::update();
        return;
    }
    // The text on screen becomes the outgoing one before it is overwritten. A clear after "Saved"
    // makes "Saved" the old text and the new one empty, so the same path serves for showing,
    // replacing and clearing. A text still fading out from an earlier change is dropped.
    m_old = m_text;
    m_oldColor = m_color;
    m_text = next;
    m_color = colour;
    // The outcome of a change made here: read out.
    kit_a11y::setPaintedText(this, next);
    if (!next.isEmpty()) kit_a11y::say(this, next);
    ++m_transitions;
    m_in = 0.0;
    m_out = 1.0;
    m_inAnim->stop();
    m_outAnim->stop();
    // In the background the change is shown finished at once, with no animation started.
    if (!AppLifecycle::instance().isAppInForeground()) {
        settle();
        return;
    }
    m_inAnim->start();
    m_outAnim->start();
    updateGeometry();
    QWidget::update();
}

void ResultLine::settle() {
    m_inAnim->stop();
    m_outAnim->stop();
    m_in = 1.0;
    m_out = 0.0;
    m_old.clear();
    QWidget::update();
}

void ResultLine::setKeepsRoom(bool keep) {
    if (m_keepsRoom == keep) return;
    m_keepsRoom = keep;
    updateGeometry();
}

QSize ResultLine::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    // The outgoing text counts as well, so the line does not collapse while that text is still
    // fading. setKeepsRoom holds the line's height even when there is nothing to show.
    if (m_text.isEmpty() && m_old.isEmpty() && !m_keepsRoom) return QSize(0, 0);
    const TextStyle s = AppTheme::caption11(m.textScale());
    return QSize(qCeil(kitTextWidth(m_text, s)), qCeil(m.px(6) + s.lineHeightPx()));
}

void ResultLine::paintEvent(QPaintEvent*) {
    const UiMetrics m = UiMetrics::of(this);
    const TextStyle s = AppTheme::caption11(m.textScale());
    const double lineH = s.lineHeightPx();
    QPainter p(this);
    KitTextOptions o;
    o.wrap = false;
    const QRectF box(0, m.px(6), width(), lineH);
    // Both directions fade and slide from half a line below.
    auto paintOne = [&](const QString& t, const QColor& colour, double presence) {
        if (t.isEmpty() || presence <= 0.0) return;
        p.save();
        p.setOpacity(presence);
        // At a presence of 0.25 and a line height of 16 the text stands 0.75 * 16 * 0.5 = 6 pixels
        // below its place, and reaches it as the presence comes to 1.
        drawKitText(p, box.translated(0, (1.0 - presence) * lineH * 0.5), t, s.withColor(colour), o);
        p.restore();
    };
    paintOne(m_old, m_oldColor, m_out);
    paintOne(m_text, m_color, m_in);
}

// ---- confirm ------------------------------------------------------------------------------------

QCoro::Task<bool> showSettingsConfirm(QWidget* context, QString title, QString body, SettingsConfirmOptions options) {
    OverlayHost* host = OverlayHost::of(context);
    // Without an overlay host the question cannot be asked, and the answer is no, so the caller
    // does not go ahead unconfirmed.
    if (!host) co_return false;
    QPointer<OverlayRoute> route;
    auto* cancel = CustomButton::text(QStringLiteral("Cancel"), [&route] {
        if (route) route->close(false);
    });
    cancel->setObjectName(QStringLiteral("settings-confirm-cancel"));
    CustomButton* confirm;
    if (options.destructive) {
        CustomButtonConfig cfg;
        cfg.variant = ButtonVariant::filled;
        cfg.size = ButtonSize::small;
        cfg.text = options.confirmLabel;
        cfg.backgroundColor = c(SettingsColors::error);
        cfg.textColor = c(SettingsColors::onDestructive);
        cfg.onPressed = [&route] {
            if (route) route->close(true);
        };
        confirm = new CustomButton(cfg);
    } else {
        confirm = CustomButton::filled([&route] {
            if (route) route->close(true);
        }, options.confirmLabel, false, ButtonSize::small);
    }
    confirm->setObjectName(QStringLiteral("settings-confirm-ok"));
    SettingsDialogConfig dc;
    dc.title = title;
    dc.body = body;
    dc.width = 440;
    dc.actions = {cancel, confirm};
    DialogOptions opts;
    opts.barrierDismissible = true;
    route = host->showDialog(new SettingsDialog(dc), opts);
    const QVariant result = co_await qCoro(route.data(), &OverlayRoute::finished);
    // Only an explicit true from the confirm button counts. A route that finishes without a value,
    // or with false from Cancel, gives false.
    co_return result.isValid() && result.toBool();
}

void tellSettingNotSaved(QWidget* anchor, const QString& storageError) {
    OverlayHost* host = OverlayHost::of(anchor);
    if (!host) return;
    // The notice on screen is compared by this final wording, so two storage errors that come out
    // as the same sentence count as one.
    const QString text = PlayerFacingFailure::settingNotSaved(storageError);
    // Once: a second failed try while the notice is up (or waiting) does not queue another.
    if (host->currentSnackText() == text) return;
    host->showSnackBar(text);
}
