#include "presentation/widgets/common/kit_accessible.h"

#include "presentation/widgets/common/common_table.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/common/overlay_host.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "presentation/widgets/settings/voice_settings.h"
#include "ui/theme/app_theme.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace kit_a11y {
namespace {

const char* const kLiveProperty = "kitLiveRegion";
// The text a widget paints itself, for the one interface that reads it.
const char* const kPaintedTextProperty = "accessibleText";
const char* const kPaintedHeadingProperty = "accessibleTextHeading";
const char* const kRoleProperty = "kitAccessibleRole";
const char* const kCheckedProperty = "kitAccessibleChecked";
const char* const kExpandedProperty = "kitAccessibleExpanded";
const char* const kSelectedProperty = "kitAccessibleSelected";
const char* const kReadAsOneProperty = "kitAccessibleReadAsOne";
const char* const kCurrentItemProperty = "kitAccessibleCurrentItem";
ChangeWitness g_witness = nullptr;

// Text styles in the display family at title size or above open a section: a screen reader lists
// them as headings. Body text, labels, eyebrows and figures (tabular digits) read as static text.
bool isHeading(const KitText* t) {
    const TextStyle s = t->currentStyle();
    if (s.tabularFigures() || s.weight < 600) return false;
    static const QString displayFamily = AppTheme::title16(1.0).family;
    if (s.family != displayFamily) return false;
    const double scale = UiMetrics::of(t).textScale();
    return scale > 0 && s.fontSize / scale >= 15.5;
}

// The text a control's row gives it: the first shown KitText of the nearest ancestor that has one
// (a switch or a slider sits beside its title, not inside it).
QString rowTitle(const QWidget* w) {
    const QWidget* at = w->parentWidget();
    for (int depth = 0; at && depth < 3; ++depth, at = at->parentWidget()) {
        for (const KitText* t : at->findChildren<KitText*>()) {
            if (!t->isHidden() && !t->text().trimmed().isEmpty()) return t->text();
        }
    }
    return {};
}

class KitTextAccessible : public QAccessibleWidget {
public:
    explicit KitTextAccessible(KitText* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
    KitText* kitText() const { return static_cast<KitText*>(object()); }
    QAccessible::Role role() const override { return isHeading(kitText()) ? QAccessible::Heading : QAccessible::StaticText; }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString own = widget()->accessibleName();
            return own.isEmpty() ? kitText()->text() : own;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
};

// A widget that paints its own words: static text named by them.
class PaintedTextAccessible : public QAccessibleWidget {
public:
    explicit PaintedTextAccessible(QWidget* w)
        : QAccessibleWidget(w, w->property(kPaintedHeadingProperty).toBool() ? QAccessible::Heading : QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString own = widget()->accessibleName();
            return own.isEmpty() ? paintedText(widget()) : own;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
};

// What a node says read as one line: its name, else what its children say in order.
QString spokenLine(QAccessibleInterface* iface, int depth = 0) {
    if (!iface || !iface->isValid() || depth > 12) return {};
    if (QWidget* w = qobject_cast<QWidget*>(iface->object()); w && !w->isVisible()) return {};
    const QString name = iface->text(QAccessible::Name).trimmed();
    if (!name.isEmpty()) return name;
    QStringList parts;
    for (int i = 0; i < iface->childCount(); ++i)
        if (const QString part = spokenLine(iface->child(i), depth + 1); !part.isEmpty()) parts << part;
    return parts.join(QLatin1Char(' '));
}

// A table row reads as one line, its cells' texts in column order; the cells stay in the tree
// for a reader that walks them.
class TableRowAccessible : public QAccessibleWidget {
public:
    explicit TableRowAccessible(CommonTableRow* w) : QAccessibleWidget(w, QAccessible::Row) {}
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        if (const QString own = widget()->accessibleName(); !own.isEmpty()) return own;
        QStringList cells;
        for (QWidget* slot : static_cast<CommonTableRow*>(widget())->cellSlots())
            if (const QString cell = spokenLine(QAccessible::queryAccessibleInterface(slot)); !cell.isEmpty()) cells << cell;
        return cells.join(QStringLiteral(", "));
    }
};

// A toast, an inline error or a status line: its name is what it says now.
class LiveAccessible : public QAccessibleWidget {
public:
    LiveAccessible(QWidget* w, Live) : QAccessibleWidget(w, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString own = widget()->accessibleName();
            if (own.isEmpty())
                if (auto* k = qobject_cast<KitText*>(widget())) return k->text();
            return own;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
};

// A control that presses like a button: Space is its key, so the press action sends Space.
class PressableAccessible : public QAccessibleWidget {
public:
    PressableAccessible(QWidget* w, QAccessible::Role r) : QAccessibleWidget(w, r) {}
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name != pressAction() || !widget()->isEnabled()) return;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(widget(), &press);
    }
};

// A surface the player presses: it shows the pointing hand, set on it rather than taken from a
// parent. Drawn whole by us, it is a bare filler to the toolkit, which knows nothing of what it does.
bool isPressableSurface(const QWidget* w) { return w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::PointingHandCursor; }

QAccessible::Role toolkitRole(Role r) {
    switch (r) {
    case Role::button: return QAccessible::PushButton;
    case Role::menuButton: return QAccessible::ButtonMenu;
    case Role::menu: return QAccessible::PopupMenu;
    case Role::menuItem: return QAccessible::MenuItem;
    case Role::checkBox: return QAccessible::CheckBox;
    case Role::radioButton: return QAccessible::RadioButton;
    case Role::tabList: return QAccessible::PageTabList;
    case Role::tab: return QAccessible::PageTab;
    case Role::group: return QAccessible::Grouping;
    }
    return QAccessible::PushButton;
}

// A widget drawn whole by us. It is a control when it was given a role or shows the pointing hand:
// a button unless given another role, named by its accessible name, else by the text it paints,
// else by what its children say, and pressing it from a reader clicks its middle as a mouse player
// would. Otherwise it is the plain container the toolkit would make of it. Its role is read at each
// ask: a widget is often named (which makes its interface) before its cursor or role is set.
class ControlAccessible : public QAccessibleWidget {
public:
    explicit ControlAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Client) {}
    bool isControl() const { return widget()->property(kRoleProperty).isValid() || isPressableSurface(widget()); }
    QAccessible::Role role() const override {
        if (const QVariant r = widget()->property(kRoleProperty); r.isValid()) return toolkitRole(Role(r.toInt()));
        return isPressableSurface(widget()) ? QAccessible::PushButton : QAccessibleWidget::role();
    }
    bool pressable() const {
        const QAccessible::Role r = role();
        return isControl() && r != QAccessible::PopupMenu && r != QAccessible::Grouping && r != QAccessible::PageTabList;
    }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isControl()) return QAccessibleWidget::text(t);
        if (const QString own = widget()->accessibleName(); !own.isEmpty()) return own;
        if (const QString painted = paintedText(widget()); !painted.isEmpty()) return painted;
        QStringList parts;
        for (int i = 0; i < childCount(); ++i)
            if (const QString part = spokenLine(child(i)); !part.isEmpty()) parts << part;
        return parts.join(QLatin1Char(' '));
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (isCurrentItem()) {
            s.focusable = true;
            s.focused = true;
        }
        if (const QVariant checked = widget()->property(kCheckedProperty); checked.isValid()) {
            s.checkable = true;
            s.checked = checked.toBool();
        }
        if (const QVariant selected = widget()->property(kSelectedProperty); selected.isValid()) {
            s.selectable = true;
            s.selected = selected.toBool();
        }
        if (const QVariant expanded = widget()->property(kExpandedProperty); expanded.isValid()) {
            s.hasPopup = true;
            s.expandable = true;
            s.expanded = expanded.toBool();
            s.collapsed = !s.expanded;
        }
        return s;
    }
    // A card read as one named group is read by its name: its figures are not read again one by one.
    bool readAsOne() const { return widget()->property(kReadAsOneProperty).toBool() && !widget()->accessibleName().isEmpty(); }
    // The item the keys move in a holder that keeps the focus itself: focused while its holder is.
    bool isCurrentItem() const {
        const QWidget* holder = widget()->parentWidget();
        return holder && holder->hasFocus() && holder->property(kCurrentItemProperty).value<QObject*>() == widget();
    }
    int childCount() const override { return readAsOne() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override { return readAsOne() ? nullptr : QAccessibleWidget::child(index); }
    int indexOfChild(const QAccessibleInterface* c) const override { return readAsOne() ? -1 : QAccessibleWidget::indexOfChild(c); }
    QAccessibleInterface* childAt(int x, int y) const override { return readAsOne() ? nullptr : QAccessibleWidget::childAt(x, y); }
    QStringList actionNames() const override { return pressable() ? QStringList{pressAction()} : QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override {
        if (name != pressAction() || !pressable() || !widget()->isEnabled()) return QAccessibleWidget::doAction(name);
        const QPointF at = QRectF(widget()->rect()).center();
        const QPointF global = widget()->mapToGlobal(at);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget(), &release);
    }
};

class SwitchAccessible : public PressableAccessible {
public:
    explicit SwitchAccessible(KitSwitch* w) : PressableAccessible(w, QAccessible::CheckBox) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString own = widget()->accessibleName();
            return own.isEmpty() ? rowTitle(widget()) : own;
        }
        if (t == QAccessible::Value) return static_cast<KitSwitch*>(widget())->value() ? QStringLiteral("On") : QStringLiteral("Off");
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = static_cast<KitSwitch*>(widget())->value();
        return s;
    }
};

class ChipAccessible : public PressableAccessible {
public:
    explicit ChipAccessible(SettingsChip* w) : PressableAccessible(w, QAccessible::RadioButton) {}
    SettingsChip* chip() const { return static_cast<SettingsChip*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString own = widget()->accessibleName();
            if (!own.isEmpty()) return own;
            return chip()->config().semanticLabel.value_or(chip()->config().label);
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = chip()->config().selected;
        return s;
    }
};

class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SliderAccessible(VolumeSlider* w) : QAccessibleWidget(w, QAccessible::Slider) {}
    VolumeSlider* slider() const { return static_cast<VolumeSlider*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString own = widget()->accessibleName();
            return own.isEmpty() ? rowTitle(widget()) : own;
        }
        if (t == QAccessible::Value) return QString::number(qRound(slider()->value()));
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QVariant currentValue() const override { return slider()->value(); }
    // A screen reader's change is a finished move, as a key press on the slider is.
    void setCurrentValue(const QVariant& v) override {
        if (!slider()->isEnabled()) return;
        slider()->dragTo(std::clamp(v.toDouble(), 0.0, 100.0));
        slider()->release();
    }
    QVariant maximumValue() const override { return 100.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 1.0; }
};

// An open dialog reads out as a dialog named by its title: the first heading in it, else its
// first line of text.
class DialogAccessible : public QAccessibleWidget {
public:
    explicit DialogAccessible(OverlayRoute* w) : QAccessibleWidget(w, QAccessible::Dialog) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            const QString own = widget()->accessibleName();
            if (!own.isEmpty()) return own;
            QWidget* content = static_cast<OverlayRoute*>(widget())->content();
            return content ? dialogTitle(content) : QString();
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object) {
    auto* w = qobject_cast<QWidget*>(object);
    if (!w) return nullptr;
    // The toolkit asks with each class of the widget's chain, its own first; the answer is the
    // same for all, so the first ask gets it. A live region is marked before it is first asked.
    // A bare pressable surface is answered for only when the ask reaches QWidget itself: a class
    // with an interface of its own (a factory of its own, or the toolkit's) has answered by then.
    if (const QVariant live = w->property(kLiveProperty); live.isValid()) return new LiveAccessible(w, Live(live.toInt()));
    if (auto* r = qobject_cast<OverlayRoute*>(w)) return new DialogAccessible(r);
    if (w->property(kRoleProperty).isValid()) return new ControlAccessible(w);
    if (auto* r = qobject_cast<CommonTableRow*>(w)) return new TableRowAccessible(r);
    if (auto* t = qobject_cast<KitText*>(w)) return new KitTextAccessible(t);
    if (auto* s = qobject_cast<KitSwitch*>(w)) return new SwitchAccessible(s);
    if (auto* c = qobject_cast<SettingsChip*>(w)) return new ChipAccessible(c);
    if (auto* v = qobject_cast<VolumeSlider*>(w)) return new SliderAccessible(v);
    // A surface that paints its words and is pressed is a button named by them.
    if (w->property(kPaintedTextProperty).isValid()) return isPressableSurface(w) ? static_cast<QAccessibleInterface*>(new ControlAccessible(w)) : new PaintedTextAccessible(w);
    if (className == QLatin1String("QWidget")) return new ControlAccessible(w);
    return nullptr;
}

}  // namespace

QString dialogTitle(const QWidget* root) {
    if (!root) return {};
    if (!root->accessibleName().isEmpty()) return root->accessibleName();
    const QList<KitText*> texts = root->findChildren<KitText*>();
    for (const KitText* t : texts)
        if (!t->isHidden() && !t->text().trimmed().isEmpty() && isHeading(t)) return t->text();
    for (const KitText* t : texts)
        if (!t->isHidden() && !t->text().trimmed().isEmpty()) return t->text();
    return {};
}

QString pageTitle(const QWidget* page) {
    if (!page) return {};
    auto shown = [page](const KitText* t) { return t->isVisibleTo(page) && !t->text().trimmed().isEmpty(); };
    const QList<KitText*> texts = page->findChildren<KitText*>();
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (!shown(texts[i]) || !isHeading(texts[i])) continue;
        QString title = texts[i]->text().trimmed();
        for (qsizetype j = i + 1; j < texts.size(); ++j) {
            if (!shown(texts[j])) continue;
            // Only the heading's own subtitle, in the block the heading is in (the heading and
            // the line may each sit in a wrapper of their own): a line of another block says
            // nothing of the page.
            const QWidget* block = texts[i]->parentWidget();
            if (block && block->parentWidget() && block->parentWidget() != page) block = block->parentWidget();
            if (block && block->isAncestorOf(texts[j]) && !isHeading(texts[j])) {
                if (!title.endsWith(QLatin1Char('.'))) title += QLatin1Char('.');
                title += QLatin1Char(' ') + texts[j]->text().trimmed();
            }
            break;
        }
        return title;
    }
    return {};
}

namespace {
// The name this kit gave a view last; a name other than it was given by the view's maker.
const char* const kViewNameProperty = "kitScrollViewName";

void nameView(QAbstractScrollArea* view) {
    // A text field is named by its own label; a view no click or key can reach is never read.
    if (qobject_cast<QPlainTextEdit*>(view) || qobject_cast<QTextEdit*>(view)) return;
    if (view->focusPolicy() == Qt::NoFocus || !view->isVisible()) return;
    const QString own = view->accessibleName();
    if (!own.isEmpty() && own != view->property(kViewNameProperty).toString()) return;
    QString name;
    if (auto* scroll = qobject_cast<QScrollArea*>(view); scroll && scroll->widget()) name = pageTitle(scroll->widget());
    for (QWidget* a = view->parentWidget(); name.isEmpty() && a; a = a->parentWidget()) {
        name = pageTitle(a);
        if (a->isWindow()) break;
    }
    if (name.isEmpty()) name = view->window()->windowTitle();
    view->setProperty(kViewNameProperty, name);
    if (own != name) view->setAccessibleName(name);
}
}  // namespace

void nameScrollViews(QWidget* root) {
    if (!root) return;
    for (QWidget* a = root; a; a = a->parentWidget()) {
        if (auto* view = qobject_cast<QAbstractScrollArea*>(a)) {
            nameView(view);
            break;
        }
        if (a->isWindow()) break;
    }
    for (QAbstractScrollArea* view : root->findChildren<QAbstractScrollArea*>()) nameView(view);
}

void setPaintedText(QWidget* w, const QString& text, Painted as) {
    if (!w) return;
    if (as == Painted::heading) w->setProperty(kPaintedHeadingProperty, true);
    const QVariant was = w->property(kPaintedTextProperty);
    if (was.isValid() && was.toString() == text) return;
    w->setProperty(kPaintedTextProperty, text);
    if (!was.isValid()) {
        installFactory();
        // An interface handed out before w said what it paints (a reader may have asked for
        // a shown widget) is the plain one: the next ask gets the reading one.
        if (QAccessible::isActive() && w->isVisible())
            if (QAccessibleInterface* held = QAccessible::queryAccessibleInterface(w)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(held));
        return;
    }
    if (!w->accessibleName().isEmpty()) return;
    QAccessibleEvent changed(w, QAccessible::NameChanged);
    notify(&changed);
}

void notify(QAccessibleEvent* e) {
    if (g_witness) g_witness(e);
    if (QAccessible::isActive()) QAccessible::updateAccessibility(e);
}

void notifyChecked(QWidget* w) {
    if (!w || (!g_witness && !QAccessible::isActive())) return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(w, changed);
    notify(&event);
}

void setChangeWitnessForTest(ChangeWitness witness) { g_witness = witness; }

void setRole(QWidget* w, Role role) {
    if (!w) return;
    const QVariant was = w->property(kRoleProperty);
    if (was.isValid() && was.toInt() == int(role)) return;
    w->setProperty(kRoleProperty, int(role));
    installFactory();
    // An interface handed out before of another kind (naming a widget makes one) does not know the
    // role: the next ask gets one that does.
    if (QAccessibleInterface* held = QAccessible::queryAccessibleInterface(w); held && !dynamic_cast<ControlAccessible*>(held))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(held));
}

void setReadableCard(QWidget* w, const QString& summary) {
    if (!w) return;
    w->setFocusPolicy(Qt::TabFocus);
    w->setProperty(kReadAsOneProperty, true);
    setRole(w, Role::group);
    if (w->accessibleName() == summary) return;
    w->setAccessibleName(summary);
}

QString spokenWinsAndLosses(qint64 wins, qint64 losses) {
    return QStringLiteral("%1 %2, %3 %4")
        .arg(wins)
        .arg(wins == 1 ? QStringLiteral("win") : QStringLiteral("wins"))
        .arg(losses)
        .arg(losses == 1 ? QStringLiteral("loss") : QStringLiteral("losses"));
}

void setChecked(QWidget* w, bool checked) {
    if (!w) return;
    const QVariant was = w->property(kCheckedProperty);
    w->setProperty(kCheckedProperty, checked);
    if (was.isValid() && was.toBool() != checked) notifyChecked(w);
}

void setSelected(QWidget* w, bool selected) {
    if (!w) return;
    const QVariant was = w->property(kSelectedProperty);
    w->setProperty(kSelectedProperty, selected);
    if (!was.isValid() || was.toBool() == selected || (!g_witness && !QAccessible::isActive())) return;
    QAccessible::State changed;
    changed.selected = true;
    QAccessibleStateChangeEvent event(w, changed);
    notify(&event);
}

void setCurrentItem(QWidget* holder, QWidget* item) {
    if (!holder) return;
    QObject* was = holder->property(kCurrentItemProperty).value<QObject*>();
    holder->setProperty(kCurrentItemProperty, QVariant::fromValue<QObject*>(item));
    if (!item || item == was || !holder->hasFocus()) return;
    // Told at the next turn of the loop: a holder just taking the focus is told focused itself
    // only after its focus-in, and the item's focus must come after the holder's.
    QPointer<QWidget> h(holder), i(item);
    QMetaObject::invokeMethod(
        holder,
        [h, i] {
            if (!h || !i || !h->hasFocus() || h->property(kCurrentItemProperty).value<QObject*>() != i) return;
            QAccessibleEvent focus(i, QAccessible::Focus);
            notify(&focus);
        },
        Qt::QueuedConnection);
}

void setExpanded(QWidget* w, bool expanded) {
    if (w) w->setProperty(kExpandedProperty, expanded);
}

QString paintedText(const QWidget* w) { return w ? w->property(kPaintedTextProperty).toString() : QString(); }

void markLiveRegion(QWidget* w, Live live) {
    if (!w) return;
    w->setProperty(kLiveProperty, int(live));
    installFactory();
    // A reader listening while w was built may already hold its plain interface: the next ask
    // gets the live one.
    if (QAccessibleInterface* held = QAccessible::queryAccessibleInterface(w)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(held));
}

void announce(QWidget* w, const QString& text, Live live) {
    if (!w) return;
    if (!w->property(kLiveProperty).isValid()) markLiveRegion(w, live);
    // The name change keeps a reader's copy of the name fresh; a reader speaks a notification
    // when it shows. One about to be shown is spoken by its own show; one already shown is shown
    // to the reader again, so a new text (or the same failure once more) is heard too.
    const bool renamed = w->accessibleName() != text;
    w->setAccessibleName(text);
    if (renamed) {
        QAccessibleEvent changed(w, QAccessible::NameChanged);
        notify(&changed);
    }
    if (text.isEmpty() || !w->isVisible()) return;
    QAccessibleEvent shown(w, QAccessible::ObjectShow);
    notify(&shown);
}

namespace {
quint64 g_said = 0;  // orders the announcers by when they last spoke
// A reader reads a notification's name when it gets to the event, which may be after the next
// thing said: each of the last few texts keeps an announcer of its own, the oldest is reused.
constexpr int kAnnouncers = 3;
const QString& announcerName() {
    static const QString name = QStringLiteral("kit-announcer");
    return name;
}

// A pixel in the window's corner that draws nothing and takes no input: shown once it speaks, so
// a reader finds it where it speaks from, and out of everyone's way. It is added last among the
// window's children and never moved: put before them, it moved the whole window one place on in
// the list a reader walks, and a reader walking the list met every control of the window twice.
QWidget* addAnnouncer(QWidget* window) {
    auto* announcer = new QWidget(window);
    announcer->setObjectName(announcerName());
    announcer->setAttribute(Qt::WA_TransparentForMouseEvents);
    announcer->setFocusPolicy(Qt::NoFocus);
    announcer->setGeometry(0, 0, 1, 1);
    announcer->setProperty("kitSaidAt", quint64(0));
    return announcer;
}
}  // namespace

void prepareAnnouncers(QWidget* window) {
    if (!window) return;
    for (qsizetype n = window->findChildren<QWidget*>(announcerName(), Qt::FindDirectChildrenOnly).size(); n < kAnnouncers; ++n)
        addAnnouncer(window)->hide();
}

void say(QWidget* from, const QString& text) {
    QWidget* window = from ? from->window() : nullptr;
    if (!window || text.isEmpty()) return;
    const QList<QWidget*> there = window->findChildren<QWidget*>(announcerName(), Qt::FindDirectChildrenOnly);
    if (there.size() >= kAnnouncers) {
        QWidget* oldest = there.first();
        for (QWidget* a : there)
            if (a->property("kitSaidAt").toULongLong() < oldest->property("kitSaidAt").toULongLong()) oldest = a;
        oldest->setProperty("kitSaidAt", ++g_said);
        // Shown again under its new name, so the reader speaks it once more.
        oldest->hide();
        announce(oldest, text, Live::status);
        oldest->show();
        return;
    }
    // A window not given its announcers up front.
    QWidget* announcer = addAnnouncer(window);
    announcer->setProperty("kitSaidAt", ++g_said);
    // Named before it first shows, so its first show says the text, not an empty notification.
    announce(announcer, text, Live::status);
    announcer->show();
}

// The toolkit asks the factories last installed first, and its widgets' own factory, installed
// after the application's start-up functions run, answers for a plain QWidget: the kit's goes
// (back) on top, so a live region built on a plain widget is still the kit's to answer.
void installFactory() {
    QAccessible::removeFactory(&factory);
    QAccessible::installFactory(&factory);
}

}  // namespace kit_a11y

namespace {
// Qt tells a reader that a line edit took the focus only after the edit's own focus-in has
// selected its text and placed its caret. The desktop's reader takes those first events for the
// focus moving there unannounced, and then says nothing for the focus itself: Tab into a field
// was silent. While a reader listens, the edit's focus-in waits for the next turn of the loop, so
// the focus is told first and the caret after it.
class FieldFocusFirst : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::FocusIn || !QAccessible::isActive()) return false;
        auto* edit = qobject_cast<QLineEdit*>(o);
        if (!edit || edit == m_replaying) return false;
        QPointer<QLineEdit> held(edit);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        QMetaObject::invokeMethod(
            this,
            [this, held, reason] {
                // Gone or left already: its focus-out came, and a late focus-in would contradict it.
                if (!held || !held->hasFocus()) return;
                m_replaying = held;
                QFocusEvent again(QEvent::FocusIn, reason);
                QCoreApplication::sendEvent(held, &again);
                m_replaying = nullptr;
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    QPointer<QLineEdit> m_replaying;
};

void installKitAccessibleFactory() {
    kit_a11y::installFactory();
    QCoreApplication::instance()->installEventFilter(new FieldFocusFirst(QCoreApplication::instance()));
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { kit_a11y::installFactory(); }, Qt::QueuedConnection);
}
}  // namespace
Q_COREAPP_STARTUP_FUNCTION(installKitAccessibleFactory)
