/*
 * Shows a searchable list of catalog items and facts and hands the chosen one back as a draft
 * condition. showSubjectPicker builds the dialog and awaits it; a row tap or Cancel goes through
 * the one done callback, which stores the answer and closes the route. Typing runs setQuery, then
 * rebuildList, which throws the old list away and builds a new one from groupsFor. Since the group
 * widgets are replaced on each rebuild, whether a group is open is remembered in the dialog, keyed
 * by title, and fed by each group's toggled signal.
 */
#include "presentation/widgets/callouts/rules/subject_picker_dialog.h"

#include "presentation/widgets/callouts/callout_tab_support.h"
#include "presentation/widgets/common/bare_layouts.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/common/transparent_scroll.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/ui_scale.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

using namespace callout_tabs;

namespace {
// Serves both as the display order and as the set of accepted titles: groupsFor files a fact under
// "Other" when its group is not listed here, and outputs only groups found here.
const QStringList kGroupOrder{QStringLiteral("Items"), QStringLiteral("Hero"), QStringLiteral("Player"), QStringLiteral("Map"), QStringLiteral("Other")};

// A whole-row tap target with a hover fill.
class TapRow : public QWidget {
public:
    TapRow(std::function<void()> onTap) : m_onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
        // Strong focus lets Tab reach the row, which the key handling and the focus fill below
        // depend on.
        setFocusPolicy(Qt::StrongFocus);
        // With this attribute Qt repaints the row when the pointer enters or leaves; paintEvent
        // reads underMouse(), so the fill would otherwise not follow the pointer.
        setAttribute(Qt::WA_Hover);
    }
    void tap() {
        if (m_onTap) m_onTap();
    }
protected:
    void paintEvent(QPaintEvent*) override {
        if (!underMouse() && !hasFocus()) return;
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(SettingsColors::raised));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // The release must land inside the row, so dragging off it before letting go cancels the
        // tap.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) tap();
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Returning without the base class leaves the event accepted, so the key stops here. Other
        // keys go to QWidget, which ignores them and lets them travel on to the parents.
        if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return tap();
        QWidget::keyPressEvent(e);
    }
private:
    std::function<void()> m_onTap;
};

// The drop-down mark: pointing down when open, a quarter turn to the right when closed.
class DropMark : public QWidget {
public:
    void setOpen(bool open) {
        m_open = open;
        update();
    }
    explicit DropMark(bool open) : m_open(open) {
        // Clicks pass through to the header row beneath, so the mark itself toggles the group too.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(qRound(m.px(16)), qRound(m.px(16))); });
    }
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(width() / 2.0, height() / 2.0);
        // The path below is drawn pointing down; a quarter turn counter-clockwise about the centre
        // makes it point right. At a width of 16, s is 4 and the points are (-4,-2), (0,2),
        // (4,-2), with a pen 1.6 wide.
        if (!m_open) p.rotate(-90);
        const double s = width() * 0.25;
        QPainterPath path;
        path.moveTo(-s, -s / 2);
        path.lineTo(0, s / 2);
        path.lineTo(s, -s / 2);
        p.setPen(QPen(QColor::fromRgba(SettingsColors::soft), std::max(1.0, width() / 10.0)));
        p.drawPath(path);
    }
private:
    bool m_open;
};
}  // namespace

// ---- group --------------------------------------------------------------------------------------

CollapsibleGroup::CollapsibleGroup(QString title, int count, QList<QWidget*> children, bool initiallyOpen, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)), m_count(count), m_children(std::move(children)), m_open(initiallyOpen) {
    setObjectName(QStringLiteral("subject-group-") + m_title.toUpper());
    auto* col = bare_layouts::vbox(this);
    // Created without a parent; adding it to the column further down makes this group its owner.
    auto* header = new TapRow([this] { toggle(); });
    header->setObjectName(QStringLiteral("subject-group-header"));
    header->setAccessibleName(m_title.toUpper());
    auto* hrow = bare_layouts::hbox(header);
    watchUiScale(header, [hrow](const UiMetrics& m) {
        hrow->setContentsMargins(qRound(m.px(4)), qRound(m.px(8)), qRound(m.px(4)), qRound(m.px(8)));
        hrow->setSpacing(qRound(m.px(8)));
    });
    m_mark = new DropMark(m_open);
    m_mark->setObjectName(QStringLiteral("subject-group-mark"));
    hrow->addWidget(m_mark, 0, Qt::AlignVCenter);
    auto* titleText = new KitText(m_title.toUpper(), textStyle(AppTheme::eyebrow11, QColor::fromRgba(SettingsColors::bright)), oneLine(), header);
    titleText->setObjectName(QStringLiteral("subject-group-title"));
    hrow->addWidget(titleText, 0, Qt::AlignVCenter);
    // Shows the count as passed in; it is not derived from the children, so the caller keeps the
    // two in step.
    auto* countText = new KitText(QString::number(m_count), tabularSmall(QColor::fromRgba(SettingsColors::dim)), oneLine(), header);
    countText->setObjectName(QStringLiteral("subject-group-count"));
    hrow->addWidget(countText, 0, Qt::AlignVCenter);
    hrow->addStretch(1);
    m_header = header;
    col->addWidget(header);
    m_body = new QWidget(this);
    auto* bcol = bare_layouts::vbox(m_body);
    watchUiScale(m_body, [bcol](const UiMetrics& m) { bcol->setContentsMargins(qRound(m.px(24)), 0, 0, qRound(m.px(4))); });
    // The entries arrive without a parent, and adding them to this layout makes m_body their
    // owner. m_children only lists them.
    for (QWidget* c : m_children) bcol->addWidget(c);
    m_body->setVisible(m_open);
    col->addWidget(m_body);
}

// The state, body and mark are all updated before the signal goes out, so a listener that calls
// isOpen() sees the new value.
void CollapsibleGroup::toggle() {
    m_open = !m_open;
    m_body->setVisible(m_open);
    // The header can hold the mark only as a QWidget, because DropMark is local to this file. The
    // cast holds as long as the constructor assigns nothing but a DropMark.
    static_cast<DropMark*>(m_mark)->setOpen(m_open);
    Q_EMIT toggled(m_open);
}

// ---- dialog -------------------------------------------------------------------------------------

QList<SubjectPickerDialog::Group> SubjectPickerDialog::groupsFor(const FactCatalog& catalog, const QString& query) {
    // Matching is by substring, ignoring case and outer spaces: " Sw " becomes "sw" and finds
    // "Broadsword". A filter that is empty after trimming lets everything through.
    const QString filter = query.trimmed().toLower();
    QMap<QString, QList<Entry>> byGroup;
    for (const CatalogItem& item : catalog.items) {
        if (!filter.isEmpty() && !item.label.toLower().contains(filter)) continue;
        DraftCondition d;
        d.kind = QStringLiteral("item");
        d.item = item;
        byGroup[QStringLiteral("Items")].append({item.label, d});
    }
    for (const CatalogFact& fact : catalog.facts) {
        const QString label = pickerLabel(fact);
        if (!filter.isEmpty() && !label.toLower().contains(filter)) continue;
        // Only the first letter is raised: "hero" becomes "Hero" and is accepted, while "HERO"
        // stays as it is and falls to "Other", as does an empty group. A fact whose group is
        // "items" joins the catalog items.
        QString group = fact.group.isEmpty() ? QString() : fact.group.left(1).toUpper() + fact.group.mid(1);
        if (!kGroupOrder.contains(group)) group = QStringLiteral("Other");
        DraftCondition d;
        d.kind = QStringLiteral("fact");
        d.fact = fact;
        byGroup[group].append({label, d});
    }
    QList<Group> out;
    // Walks the fixed order rather than the map, whose keys are sorted alphabetically.
    for (const QString& title : kGroupOrder)
        if (!byGroup.value(title).isEmpty()) out.append({title, byGroup.value(title)});
    return out;
}

SubjectPickerDialog::SubjectPickerDialog(FactCatalog catalog, std::function<void(std::optional<DraftCondition>)> done, QWidget* parent)
    : QWidget(parent), m_catalog(std::move(catalog)), m_done(std::move(done)) {
    setObjectName(QStringLiteral("subject-picker-dialog"));
    auto* content = new QWidget;
    auto* col = bare_layouts::vbox(content);
    m_search = new QLineEdit(content);
    m_search->setObjectName(QStringLiteral("subject-search"));
    m_search->setPlaceholderText(QStringLiteral("Search anything\u2026"));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(QIcon(CalloutIcon::resourceFor(QStringLiteral("search")).value_or(QString())), QLineEdit::LeadingPosition);
    watchUiScale(m_search, [this](const UiMetrics& m) {
        m_search->setFont(AppTheme::body13(m.textScale()).font());
        const QString css = QStringLiteral("background:#0A111B; color:#C5DCFF; border:1px solid rgba(255,255,255,41); border-radius:2px; padding:%1px %2px;")
                                .arg(qRound(m.px(8)))
                                .arg(qRound(m.px(10)));
        // Setting a style sheet makes Qt restyle the widget even when the text is the same, so an
        // unchanged one is skipped.
        if (m_search->styleSheet() != css) m_search->setStyleSheet(css);
    });
    connect(m_search, &QLineEdit::textChanged, this, &SubjectPickerDialog::setQuery);
    col->addWidget(m_search);
    col->addSpacing(px(this, 12));
    // A fixed height, so the dialog keeps its place while the list opens and closes.
    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("subject-list-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    clearScrollBackground(scroll);
    scroll->verticalScrollBar()->setStyleSheet(kThinScrollBar);
    watchUiScale(scroll, [scroll](const UiMetrics& m) { scroll->setFixedHeight(qRound(m.px(360))); });
    auto* holder = new QWidget;
    m_listColumn = bare_layouts::vbox(holder);
    // The stretch stays last, since rebuildList inserts at index 0; it takes the spare height and
    // keeps a short list at the top.
    m_listColumn->addStretch(1);
    setClearScrollWidget(scroll, holder);
    col->addWidget(scroll);

    auto* cancelButton = CustomButton::text(QStringLiteral("Cancel"), [this] { cancel(); }, false, ButtonSize::medium);
    cancelButton->setObjectName(QStringLiteral("subject-cancel"));
    SettingsDialogConfig dc;
    dc.title = QStringLiteral("Pick a subject");
    dc.content = content;
    dc.actions = {cancelButton};
    dc.width = 460;
    bare_layouts::vbox(this)->addWidget(new SettingsDialog(dc, this));
    // Needs m_listColumn, so it comes after the scroll area is built.
    rebuildList();
    // The dialog is not yet in its host while the constructor runs, so focus waits for the event
    // loop. The field may be gone by then, hence the guarded pointer.
    QTimer::singleShot(0, m_search, [s = QPointer<QLineEdit>(m_search)] {
        if (s) s->setFocus(Qt::PopupFocusReason);
    });
}

void SubjectPickerDialog::setQuery(const QString& query) {
    m_query = query;
    const bool searching = !query.trimmed().isEmpty();
    // Compare before m_searching is overwritten. Going from "" to "s" clears the remembered
    // states, "s" to "sw" keeps them, and "sw" to spaces alone clears them again.
    if (searching != m_searching) m_open.clear();
    m_searching = searching;
    rebuildList();
}

void SubjectPickerDialog::rebuildList() {
    if (m_list) {
        // Hidden at once because deleteLater leaves the old list alive until control returns to
        // the event loop, and it would otherwise show along with the new one.
        m_list->hide();
        m_listColumn->removeWidget(m_list);
        m_list->deleteLater();
    }
    // The old message belonged to the list being deleted, so the pointer must not outlive it.
    m_noMatches = nullptr;
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("subject-list"));
    auto* col = bare_layouts::vbox(m_list);
    const QList<Group> groups = groupsFor(m_catalog, m_query);
    if (groups.isEmpty()) {
        KitTextOptions centred;
        centred.alignment = Qt::AlignHCenter | Qt::AlignTop;
        m_noMatches = new KitText(QStringLiteral("No matches. Try another name."), textStyle(AppTheme::body13), centred, m_list);
        m_noMatches->setObjectName(QStringLiteral("subject-no-matches"));
        col->addSpacing(px(this, 48));
        col->addWidget(m_noMatches);
    }
    for (const Group& g : groups) {
        QList<QWidget*> entries;
        for (const Entry& e : g.entries) {
            // Copied for the callback, because the groups are local to this method and the row
            // outlives them.
            const DraftCondition draft = e.draft;
            auto* row = new TapRow([this, draft] {
                if (m_done) m_done(draft);
            });
            row->setObjectName(QStringLiteral("subject-entry"));
            row->setAccessibleName(e.label);
            auto* rrow = bare_layouts::hbox(row);
            watchUiScale(row, [rrow](const UiMetrics& m) { rrow->setContentsMargins(qRound(m.px(8)), qRound(m.px(6)), qRound(m.px(8)), qRound(m.px(6))); });
            rrow->addWidget(new KitText(e.label, textStyle(AppTheme::body13, QColor::fromRgba(SettingsColors::bright)), oneLine(), row), 1);
            entries << row;
        }
        // A remembered choice wins; without one, a group starts open during a search and closed
        // otherwise.
        const bool open = m_open.value(g.title, m_searching);
        auto* group = new CollapsibleGroup(g.title, int(g.entries.size()), entries, open, m_list);
        const QString title = g.title;
        // Runs only on a toggle, so a group nobody touched keeps following the default above.
        connect(group, &CollapsibleGroup::toggled, this, [this, title](bool isOpen) { m_open.insert(title, isOpen); });
        col->addWidget(group);
    }
    m_listColumn->insertWidget(0, m_list);
}

QList<CollapsibleGroup*> SubjectPickerDialog::groups() const {
    // Relies on each group being created with m_list as its direct parent. The pointers are good
    // only until the next rebuild.
    return m_list ? m_list->findChildren<CollapsibleGroup*>(QString(), Qt::FindDirectChildrenOnly) : QList<CollapsibleGroup*>();
}

CollapsibleGroup* SubjectPickerDialog::group(const QString& upperTitle) const {
    // The argument must already be upper case: "HERO" finds the group titled "Hero", but "Hero"
    // finds nothing.
    for (CollapsibleGroup* g : groups())
        if (g->title().toUpper() == upperTitle) return g;
    return nullptr;
}

// Only reports an empty answer; closing is up to the callback.
void SubjectPickerDialog::cancel() {
    if (m_done) m_done(std::nullopt);
}

QCoro::Task<std::optional<DraftCondition>> showSubjectPicker(QWidget* context, FactCatalog catalog) {
    // The callback has to exist before the dialog is run, so the route is reached through a shared
    // holder that starts out null.
    auto route = std::make_shared<QPointer<OverlayRoute>>();
    auto answer = std::make_shared<std::optional<DraftCondition>>();
    auto* dialog = new SubjectPickerDialog(std::move(catalog), [route, answer](std::optional<DraftCondition> picked) {
        *answer = std::move(picked);
        // The value passed to close() only tells a pick from a cancel: valid for a pick, invalid
        // for none. The draft itself travels in answer.
        if (*route) (*route)->close(answer->has_value() ? QVariant(true) : QVariant());
    });
    const QVariant result = co_await runDialog(context, dialog, route);
    // An invalid result counts as no pick, without looking at answer.
    if (!result.isValid()) co_return std::nullopt;
    co_return *answer;
}
