/*
 * Builds three settings rows that read and change the coach's speech, voice and volume through
 * GoalSettingProvider. Each widget keeps its own copy of the state, and its refresh() redraws the
 * children from that copy, so code that changes a field calls refresh() afterwards. A constructor
 * draws once and then calls load(), which asks the provider if its backend is ready; otherwise the
 * provider's changed signal starts the load later. User changes run as coroutines that wait for
 * the provider, check that the widget still exists and then update it. Analytics and the stored
 * volume go through services taken from the deps or their shared instances.
 */
#include "presentation/widgets/settings/voice_settings.h"

#include "core/services/storage/storage_service.h"
#include "core/services/telemetry/analytics_service.h"
#include "core/utils/console_log.h"
#include "core/utils/exception_text.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/widgets/common/after_next_frame.h"
#include "presentation/widgets/common/custom_button.h"
#include "presentation/widgets/common/icon_cache.h"
#include "presentation/widgets/common/kit_accessible.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"
#include "ui/theme/app_theme.h"
#include "ui/theme/ui_scale.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
using argb::c;

const QString kMic = QStringLiteral(":/icons/Mic.svg");
const QString kTryLater = QStringLiteral("Please try again later");

// Binds to the caller's storage when one is given, else to the shared instance. The deps hold
// plain pointers, so an object passed in must outlive the widgets that use it.
StorageService& storeOf(const VoiceRowDeps& d) { return d.storage ? *d.storage : StorageService::instance(); }
AnalyticsService& analyticsOf(const VoiceRowDeps& d) { return d.analytics ? *d.analytics : AnalyticsService::instance(); }
// False for a null provider as well as for one whose backend is not up, so callers need no null
// check of their own before the first wait.
bool coachReady(const QPointer<GoalSettingProvider>& g) { return g && g->isBackendReady(); }

// A page built before the coach was up asks it as soon as it is (once), rather than showing
// nothing from it until the page is built again: whether this change is that moment.
bool firstReadyLoad(bool asked, const QPointer<GoalSettingProvider>& goals, bool& loading) {
    // The flag is set by load() itself once it reaches a ready coach, so a load that found no
    // coach does not use up the one chance.
    if (asked || !coachReady(goals)) return false;
    // An earlier load without a coach has cleared this flag. It is raised again before load()
    // runs, so the row reads as loading while the answer is awaited.
    loading = true;
    return true;
}

QVBoxLayout* column(QWidget* w, int spacing = 0) {
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

// Content under a row that spans it: rows place what is below them at its preferred width.
class RowWide : public QWidget {
public:
    // Takes the larger of the content's width and the row's: content that asks for 200 in a row
    // 600 wide reports 600. The height stays the content's own. Before the widget has a parent,
    // only the content counts.
    QSize sizeHint() const override {
        const QSize base = layout() ? layout()->sizeHint() : QWidget::sizeHint();
        const QWidget* row = parentWidget();
        return QSize(row ? std::max(base.width(), row->width()) : base.width(), base.height());
    }
    // The minimum ignores the row's current width. Otherwise a row that had once been wide could
    // not be made narrow again.
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
};

// The status text above the row's result line.
QWidget* statusColumn(KitText* status, ResultLineController* result) {
    auto* box = new QWidget;
    auto* col = column(box);
    col->addWidget(status);
    // The rows under the voice rows stay where they are while an outcome shows and clears.
    auto* line = new ResultLine(result);
    line->setKeepsRoom(true);
    col->addWidget(line);
    return box;
}

}  // namespace

// ---- SettingsIcon ----

SettingsIcon::SettingsIcon(QString path, double size, QColor color, QWidget* parent)
    : QWidget(parent), m_path(std::move(path)), m_size(size), m_color(color) {
    // Clicks pass through the icon to the widget beneath. VoiceEntry relies on this: a click on
    // its play icon has to reach the sample target, where the event filter sits.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    watchUiScale(this, [this](const UiMetrics& m) { setFixedSize(qRound(m.px(m_size)), qRound(m.px(m_size))); });
}

// Changes only the picture and tint; the size given at construction stays, so no new layout is
// needed and a repaint is enough.
void SettingsIcon::setIcon(const QString& path, const QColor& color) {
    m_path = path;
    m_color = color;
    update();
}

// Uses the same rounding as the fixed size set in the constructor, so the hint and the real size
// agree at a given scale.
QSize SettingsIcon::sizeHint() const {
    const int s = qRound(UiMetrics::of(this).px(m_size));
    return QSize(s, s);
}

void SettingsIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    IconCache::instance().paint(p, m_path, QRectF(rect()), m_color);
}

// ---- VoiceFeedbackWidget ----

VoiceFeedbackWidget::VoiceFeedbackWidget(VoiceRowDeps deps, QWidget* parent) : QWidget(parent), m_deps(deps), m_result(new ResultLineController(this)) {
    setObjectName(QStringLiteral("voice-feedback"));
    m_status = new KitText({}, settingsCaption());
    m_status->setObjectName(QStringLiteral("voice-feedback-status"));
    // The switch hands the wanted value to flip(), but m_enabled changes only when the coach
    // confirms it.
    m_switch = new KitSwitch(m_enabled, [this](bool v) { flip(v); });
    m_switchFade = new QGraphicsOpacityEffect(m_switch);
    m_switch->setGraphicsEffect(m_switchFade);
    SettingsRowConfig cfg;
    cfg.title = QStringLiteral("Voice coaching");
    cfg.leading = new SettingsIcon(kMic, 20, c(SettingsColors::soft));
    cfg.subtitleContent = statusColumn(m_status, m_result);
    cfg.trailing = m_switch;
    column(this)->addWidget(new SettingsRow(cfg));
    // Connected before the load below, so a coach that becomes ready after that load found none
    // still triggers a new one.
    if (m_deps.goals) connect(m_deps.goals, &GoalSettingProvider::changed, this, [this] { askCoachOnceReady(); });
    refresh();
    load();
}

// Runs before the QWidget destructor deletes the child widgets.
VoiceFeedbackWidget::~VoiceFeedbackWidget() { m_result->dispose(); }

// Blocks a second flip while a load or save is in progress. previewReady() stands in for a ready
// coach here, which is why flip() tests the real coach again before it saves.
bool VoiceFeedbackWidget::canChange() const { return (m_previewReady || coachReady(m_deps.goals)) && !m_loading && !m_saving; }

void VoiceFeedbackWidget::previewReady(bool enabled) {
    m_previewReady = true;
    m_loading = false;
    m_enabled = enabled;
    refresh();
}

// The order matters: a missing coach outranks the loading and saving texts, so a row without a
// game says what to do rather than appearing busy.
QString VoiceFeedbackWidget::statusText() const {
    if (!m_previewReady && !coachReady(m_deps.goals)) return QStringLiteral("Launch the game to turn voice coaching on or off.");
    if (m_loading) return QStringLiteral("Loading\u2026");
    if (m_saving) return QStringLiteral("Saving\u2026");
    return m_enabled ? QStringLiteral("On. The coach speaks during your matches.") : QStringLiteral("Off. The coach stays silent.");
}

// Sets the switch from m_enabled, not from what was last clicked. This is what puts it back after
// a refused or failed flip.
void VoiceFeedbackWidget::refresh() {
    m_status->setText(statusText());
    m_switch->setValue(m_enabled);
    m_switchFade->setOpacity(switchOpacity());
}

// Refreshes even when no load starts, because readiness itself changes the text and the opacity,
// for instance when the coach goes away again.
void VoiceFeedbackWidget::askCoachOnceReady() {
    if (firstReadyLoad(m_askedCoach, m_deps.goals, m_loading)) load();
    refresh();
}

void VoiceFeedbackWidget::load() {
    QPointer<VoiceFeedbackWidget> self(this);
    // The lambda captures nothing and takes the widget as a parameter: parameters are copied into
    // the coroutine frame, while captures would die with the temporary lambda at the first
    // suspension. The QPointer turns null if the widget is deleted during the wait.
    [](QPointer<VoiceFeedbackWidget> w) -> QCoro::Task<void> {
        QPointer<GoalSettingProvider> goals = w->m_deps.goals;
        if (!coachReady(goals)) {
            w->m_loading = false;
            w->refresh();
            co_return;
        }
        // Set before the wait, so changed signals that arrive meanwhile do not start a second
        // load.
        w->m_askedCoach = true;
        std::optional<bool> enabled;
        try {
            enabled = co_await goals->isTtsAvailable();
        } catch (...) {
            consoleLog(QStringLiteral("Failed to load voice feedback status: ") + exceptionText());
        }
        // The widget may have been destroyed during the wait, so nothing of it may be touched
        // above this check.
        if (!w) co_return;
        // Without an answer, or after an exception, the previous value stays; loading still ends
        // below.
        if (enabled) w->m_enabled = *enabled;
        w->m_loading = false;
        w->refresh();
    }(self);
}

// Asks the coach first and adopts the value only on a yes. With m_enabled true, flip(false) shows
// the switch still on, dimmed and "Saving…"; a confirmation then sets m_enabled to false, while a
// refusal leaves it true.
void VoiceFeedbackWidget::flip(bool value) {
    if (!canChange()) {
        m_result->show(QStringLiteral("Launch the game to turn voice coaching on or off."), true);
        // The switch may already show the clicked position; this returns it to m_enabled.
        refresh();
        return;
    }
    // Records the attempt, before it is known whether the coach will accept it.
    analyticsOf(m_deps).logEvent(QStringLiteral("tab_voicecoach_settings"),
                                 {{QStringLiteral("enabled"), value ? QStringLiteral("true") : QStringLiteral("false")}});
    if (!coachReady(m_deps.goals)) {
        m_result->show(kTryLater, true);
        return;
    }
    m_saving = true;
    refresh();
    QPointer<VoiceFeedbackWidget> self(this);
    [](QPointer<VoiceFeedbackWidget> w, QPointer<GoalSettingProvider> goals, bool wanted) -> QCoro::Task<void> {
        std::optional<bool> confirmed;
        QString why = QStringLiteral("the coach did not confirm the change");
        try {
            // An empty result covers a provider that is gone, one that gave no answer and one that
            // threw. All of them take the failure path below.
            if (goals) confirmed = co_await goals->toggleTts(wanted);
        } catch (...) {
            why = exceptionText();
        }
        if (!w) co_return;
        w->m_saving = false;
        if (confirmed && *confirmed) {
            w->m_enabled = wanted;
            w->refresh();
            w->m_result->show(wanted ? QStringLiteral("Voice coaching on") : QStringLiteral("Voice coaching off"));
            co_return;
        }
        // A refusal is a failure: the switch stays where the coach still is.
        consoleLog(QStringLiteral("Failed to update voice feedback status: ") + why);
        w->refresh();
        w->m_result->show(QStringLiteral("Voice coaching was not changed. Check the coach is running and try again."), true);
    }(self, m_deps.goals, value);
}

// ---- VoiceEntry ----

VoiceEntry::VoiceEntry(QString id, QString name, int index, std::function<void()> onChoose, std::function<void()> onPreview, QWidget* parent)
    : QWidget(parent), m_id(std::move(id)), m_onChoose(std::move(onChoose)) {
    setObjectName(QStringLiteral("voice_option_") + QString::number(index));
    // Lets the entry take focus by Tab or click, which it needs for keyPressEvent to choose a
    // voice.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    watchUiScale(this, [row](const UiMetrics& m) { row->setContentsMargins(qRound(m.px(12)), qRound(m.px(10)), qRound(m.px(12)), qRound(m.px(10))); });
    KitTextOptions o;
    o.maxLines = 1;
    m_name = new KitText(name, {}, o);
    row->addWidget(m_name, 1);
    m_target = new QWidget;
    m_target->setObjectName(QStringLiteral("voice_preview_") + m_id);
    m_target->setCursor(Qt::PointingHandCursor);
    watchUiScale(m_target, [t = m_target](const UiMetrics& m) { t->setFixedSize(qRound(m.px(64)), qRound(m.px(24))); });
    auto* targetRow = new QHBoxLayout(m_target);
    targetRow->setContentsMargins(0, 0, 0, 0);
    targetRow->addStretch(1);
    m_icon = new SettingsIcon(QStringLiteral(":/icons/play_void.svg"), 20, c(SettingsColors::soft));
    targetRow->addWidget(m_icon);
    m_pending = new KitText(QStringLiteral("Loading\u2026"), settingsCaption(SettingsColors::accent));
    m_pending->setObjectName(QStringLiteral("voice_preview_pending_") + m_id);
    targetRow->addWidget(m_pending);
    row->addWidget(m_target);
    // A tap on the target asks for a sample; anywhere else on the entry chooses the voice.
    struct TapFilter : QObject {
        std::function<void()> tap;
        bool eventFilter(QObject*, QEvent* e) override {
            // Returning true consumes the left release, so it does not travel up to
            // VoiceEntry::mouseReleaseEvent, which would also choose the voice.
            if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
                if (tap) tap();
                return true;
            }
            // Presses on the target are consumed too, whatever the button. Other events go on as
            // usual.
            return e->type() == QEvent::MouseButtonPress;
        }
    };
    auto* filter = new TapFilter;
    // The target owns the filter, so both are deleted together.
    filter->setParent(m_target);
    filter->tap = std::move(onPreview);
    m_target->installEventFilter(filter);
    // Needed once here: it gives the name its first style and hides the pending text, which would
    // otherwise stand beside the icon.
    setState(false, Preview::play);
}

// Shows one look for each pair of states. The pending text replaces the icon, and a failed sample
// outranks selection: the chosen voice then has the error icon but keeps its bright name and
// filled background.
void VoiceEntry::setState(bool selected, Preview preview) {
    m_selected = selected;
    m_preview = preview;
    // The flag is captured by value because the style function takes the metrics as an argument
    // and can be run again after this call has returned.
    m_name->setStyleFn([selected](const UiMetrics& m) {
        return AppTheme::title16(m.textScale()).withColor(c(selected ? SettingsColors::bright : SettingsColors::soft));
    });
    m_pending->setVisible(preview == Preview::pending);
    m_icon->setVisible(preview != Preview::pending);
    if (preview == Preview::failed) m_icon->setIcon(QStringLiteral(":/icons/error-outline.svg"), c(SettingsColors::error));
    else if (selected) m_icon->setIcon(QStringLiteral(":/icons/Play.svg"), c(SettingsColors::accent));
    else m_icon->setIcon(QStringLiteral(":/icons/play_void.svg"), c(SettingsColors::soft));
    update();
}

void VoiceEntry::paintEvent(QPaintEvent*) {
    if (!m_selected) return;
    QPainter p(this);
    p.fillRect(rect(), c(0xFF102036));
}

// Choosing happens on release and only inside the entry, so a press can be cancelled by sliding
// off before letting go.
void VoiceEntry::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onChoose) m_onChoose();
}

void VoiceEntry::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) && m_onChoose) return m_onChoose();
    // Unhandled keys go to the base class, which ignores them so that parents can still act on
    // them.
    QWidget::keyPressEvent(e);
}

// ---- VoiceChangeWidget ----

VoiceChangeWidget::VoiceChangeWidget(VoiceRowDeps deps, QWidget* parent) : QWidget(parent), m_deps(deps), m_result(new ResultLineController(this)) {
    setObjectName(QStringLiteral("voice-change"));
    m_status = new KitText({}, settingsCaption());
    m_status->setObjectName(QStringLiteral("voice-change-status"));
    m_button = CustomButton::outlined([this] { toggleList(); }, QStringLiteral("Change voice"), false, ButtonSize::small);
    m_button->setObjectName(QStringLiteral("voice-change-button"));
    // Holds both the list and the "no voices" text. refresh() shows one of the two, or hides the
    // whole host when the list is closed or not ready.
    m_belowHost = new RowWide;
    auto* belowCol = column(m_belowHost);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("voice-list"));
    // Filled from the palette's Window colour, which is set just below. Entries that are not
    // selected paint nothing, so this is the background seen behind them.
    m_list->setAutoFillBackground(true);
    {
        QPalette pal = m_list->palette();
        pal.setColor(QPalette::Window, c(SettingsColors::raised));
        m_list->setPalette(pal);
    }
    column(m_list);
    belowCol->addWidget(m_list);
    m_emptyList = new KitText(QStringLiteral("No voices are available."), settingsCaption());
    m_emptyList->setObjectName(QStringLiteral("voice-list-empty"));
    belowCol->addWidget(m_emptyList);
    SettingsRowConfig cfg;
    cfg.title = QStringLiteral("Voice");
    cfg.leading = new SettingsIcon(kMic, 20, c(SettingsColors::soft));
    cfg.subtitleContent = statusColumn(m_status, m_result);
    cfg.trailing = m_button;
    cfg.below = m_belowHost;
    column(this)->addWidget(new SettingsRow(cfg));
    if (m_deps.goals) connect(m_deps.goals, &GoalSettingProvider::changed, this, [this] { askCoachOnceReady(); });
    refresh();
    load();
}

VoiceChangeWidget::~VoiceChangeWidget() { m_result->dispose(); }

bool VoiceChangeWidget::coachIsReady() const { return m_previewReady || coachReady(m_deps.goals); }

// Saving does not count as unready, so an open list stays visible while a choice is being saved.
bool VoiceChangeWidget::ready() const { return coachIsReady() && !m_loading; }

// Fills every field that refresh() reads without asking the provider. The entries must be built
// before the refresh, which then gives them their selection and sample marks.
void VoiceChangeWidget::previewReady(QList<QVariantMap> voices, QString selected, bool open, std::optional<QString> previewing,
                                     std::optional<QString> failed) {
    m_previewReady = true;
    m_loading = false;
    m_voices = std::move(voices);
    m_selected = std::move(selected);
    m_open = open;
    m_previewing = std::move(previewing);
    m_failedPreview = std::move(failed);
    buildEntries();
    refresh();
}

// Returns the id when no voice matches, as before the list has loaded: the initial "fin" is then
// shown as "fin". With duplicate ids the first one wins.
QString VoiceChangeWidget::nameOf(const QString& id) const {
    for (const QVariantMap& v : m_voices)
        if (v.value(QStringLiteral("id")).toString() == id) return v.value(QStringLiteral("name")).toString();
    return id;
}

QString VoiceChangeWidget::statusText() const {
    if (!coachIsReady()) return QStringLiteral("Launch the game to change the voice.");
    if (m_loading) return QStringLiteral("Loading voices\u2026");
    if (m_saving) return QStringLiteral("Saving\u2026");
    if (!m_voices.isEmpty()) return nameOf(m_selected);
    return QStringLiteral("The coach has no voices to offer yet.");
}

// Rebuilds the whole list from m_voices. The old entries are deleted at once, so this must not be
// called from an entry's own callback or event handler. Callers follow it with refresh(), since
// new entries start unselected.
void VoiceChangeWidget::buildEntries() {
    // Emptied first, so the list holds no pointers to the widgets deleted below.
    m_entries.clear();
    QLayout* col = m_list->layout();
    // A layout item does not own its widget, so each has to be deleted separately.
    while (QLayoutItem* item = col->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < m_voices.size(); ++i) {
        // Lines go between entries only: three voices give two lines and five layout items.
        // Positions in the layout therefore differ from voice numbers, and m_entries is the list
        // to search.
        if (i > 0) col->addWidget(new SettingsHairline);
        // Copied into both callbacks, which keeps them valid when m_voices is replaced.
        const QString id = m_voices[i].value(QStringLiteral("id")).toString();
        auto* entry = new VoiceEntry(id, m_voices[i].value(QStringLiteral("name")).toString(), i, [this, id] { changeVoice(id); },
                                     [this, id] { requestSample(id); });
        col->addWidget(entry);
        m_entries << entry;
    }
}

void VoiceChangeWidget::refresh() {
    m_status->setText(statusText());
    // Restyling the button lays the row out again: only a new label does that (the provider
    // notifies at every match start).
    const QString label = m_open ? QStringLiteral("Done") : QStringLiteral("Change voice");
    if (m_button->config().text != label) {
        CustomButtonConfig bc = m_button->config();
        bc.text = label;
        m_button->setConfig(bc);
    }
    // An open list is hidden while loading or without a coach, but m_open is kept, so it reappears
    // when the coach is ready.
    const bool showList = m_open && ready();
    m_belowHost->setVisible(showList);
    m_list->setVisible(showList && !m_voices.isEmpty());
    m_emptyList->setVisible(showList && m_voices.isEmpty());
    for (VoiceEntry* e : m_entries) {
        VoiceEntry::Preview preview = VoiceEntry::Preview::play;
        // An empty optional equals no id, so without a running or failed sample each entry falls
        // back to the play look.
        if (m_previewing == e->id()) preview = VoiceEntry::Preview::pending;
        else if (m_failedPreview == e->id()) preview = VoiceEntry::Preview::failed;
        e->setState(e->id() == m_selected, preview);
    }
}

void VoiceChangeWidget::askCoachOnceReady() {
    if (firstReadyLoad(m_askedCoach, m_deps.goals, m_loading)) load();
    refresh();
}

void VoiceChangeWidget::load() {
    QPointer<VoiceChangeWidget> self(this);
    // Asks for the list first, then for the current voice. If the second call throws, the list
    // already received is still used.
    [](QPointer<VoiceChangeWidget> w) -> QCoro::Task<void> {
        QPointer<GoalSettingProvider> goals = w->m_deps.goals;
        if (!coachReady(goals)) {
            w->m_loading = false;
            w->refresh();
            co_return;
        }
        w->m_askedCoach = true;
        std::optional<QList<QVariantMap>> list;
        std::optional<QString> current;
        try {
            list = co_await goals->getVoiceList();
            // The provider can disappear during the first wait, so it is checked again before the
            // second call.
            if (goals) current = co_await goals->getVoice();
        } catch (...) {
            consoleLog(QStringLiteral("Failed to load voices: ") + exceptionText());
        }
        if (!w) co_return;
        // A missing or empty answer leaves the earlier voices alone. Three voices of which one
        // lacks an id become two entries; if all lack one, the list ends up empty and the "no
        // voices" text applies.
        if (list && !list->isEmpty()) {
            // Entries without an id cannot be chosen or sampled.
            QList<QVariantMap> usable;
            for (const QVariantMap& v : *list)
                if (!v.value(QStringLiteral("id")).toString().isEmpty()) usable << v;
            w->m_voices = usable;
            w->buildEntries();
        }
        // Set after the entries are built, but before refresh() marks the selected one.
        if (current && !current->isEmpty()) w->m_selected = *current;
        w->m_loading = false;
        w->refresh();
    }(self);
}

void VoiceChangeWidget::toggleList() {
    if (!ready()) {
        m_result->show(kTryLater, true);
        return;
    }
    // Flipped before logging, so the event names the new state: opening a closed list logs
    // "dropdown_open".
    m_open = !m_open;
    analyticsOf(m_deps).logEvent(QStringLiteral("tab_voiceselect_settings"),
                                 {{QStringLiteral("action_type"), m_open ? QStringLiteral("dropdown_open") : QStringLiteral("dropdown_close")},
                                  {QStringLiteral("voice_name"), m_selected.toLower()}});
    refresh();
    if (!m_open) return;
    QPointer<VoiceChangeWidget> self(this);
    // The entries have only just been made visible, so focus is moved a frame later. By then the
    // widget may be gone, the list closed or its entries replaced, hence the checks inside and the
    // fresh look at m_entries.
    afterNextFrame(this, [self] {
        if (!self || !self->m_open || self->m_entries.isEmpty()) return;
        // The first entry is the fallback when the selected id is not in the list.
        VoiceEntry* target = self->m_entries.first();
        for (VoiceEntry* e : self->m_entries)
            if (e->id() == self->m_selected) {
                target = e;
                break;
            }
        target->setFocus(Qt::OtherFocusReason);
    });
}

// Keeps m_selected until the coach accepts, so the old voice stays marked during the save and
// after a refusal.
void VoiceChangeWidget::changeVoice(const QString& id) {
    if (!coachReady(m_deps.goals)) {
        m_result->show(kTryLater, true);
        return;
    }
    m_saving = true;
    refresh();
    QPointer<VoiceChangeWidget> self(this);
    // The voice id is taken by value: the caller's reference comes from an entry's callback, and
    // that entry may be rebuilt during the wait.
    [](QPointer<VoiceChangeWidget> w, QPointer<GoalSettingProvider> goals, QString voice) -> QCoro::Task<void> {
        std::optional<bool> accepted;
        QString why = QStringLiteral("the coach did not take the voice");
        try {
            if (goals) accepted = co_await goals->setVoice(voice);
        } catch (...) {
            why = exceptionText();
        }
        if (!w) co_return;
        w->m_saving = false;
        if (accepted && *accepted) {
            // Choosing the current voice again is still sent and reported, but not logged as a
            // selection. The refresh after this block clears the saving text in that case.
            if (voice != w->m_selected) {
                w->m_selected = voice;
                w->refresh();
                analyticsOf(w->m_deps).logEvent(QStringLiteral("tab_voiceselect_settings"),
                                                {{QStringLiteral("action_type"), QStringLiteral("select_voice")},
                                                 {QStringLiteral("voice_name"), voice.toLower()},
                                                 {QStringLiteral("source"), QStringLiteral("tap")}});
            }
            w->refresh();
            w->m_result->show(QStringLiteral("Voice changed to ") + w->nameOf(voice));
            co_return;
        }
        consoleLog(QStringLiteral("Failed to change voice: ") + why);
        w->refresh();
        w->m_result->show(QStringLiteral("The voice was not changed. Check the coach is running and try again."), true);
    }(self, m_deps.goals, id);
}

void VoiceChangeWidget::requestSample(const QString& id) {
    // Allows one sample at a time: while one is pending, requests for the same or another voice
    // are dropped without a message.
    if (!coachReady(m_deps.goals) || m_previewing) return;
    m_previewing = id;
    // Clears the last error mark, so at most one entry shows a failure.
    m_failedPreview.reset();
    analyticsOf(m_deps).logEvent(QStringLiteral("tab_voiceselect_settings"),
                                 {{QStringLiteral("action_type"), QStringLiteral("preview_voice")}, {QStringLiteral("voice_name"), id.toLower()}});
    refresh();
    QPointer<VoiceChangeWidget> self(this);
    [](QPointer<VoiceChangeWidget> w, QPointer<GoalSettingProvider> goals, QString voice) -> QCoro::Task<void> {
        bool ok = false;
        try {
            if (goals) ok = co_await goals->previewVoice(voice);
        } catch (...) {
            consoleLog(QStringLiteral("Failed to preview voice: ") + exceptionText());
            ok = false;
        }
        if (!w) co_return;
        // Cleared on success and failure alike; otherwise the guard at the start of
        // requestSample() would block every later sample.
        w->m_previewing.reset();
        if (ok) w->m_failedPreview.reset();
        else w->m_failedPreview = voice;
        w->refresh();
        const QString name = w->nameOf(voice);
        if (ok) w->m_result->show(QStringLiteral("Playing preview for ") + name);
        else w->m_result->show(QStringLiteral("Couldn't play a preview for ") + name + QStringLiteral(". Check the coach is running and try again."), true);
    }(self, m_deps.goals, id);
}

// ---- VolumeSlider ----

VolumeSlider::VolumeSlider(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("voice-volume-slider"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    watchUiScale(this, [this](const UiMetrics& m) { setFixedHeight(qRound(m.px(28))); });
}

// Moves the thumb without emitting moved or released. The volume widget depends on this, as its
// refresh() calls setValue() while it is handling moved.
void VolumeSlider::setValue(double v) {
    const double was = m_value;
    m_value = std::clamp(v, 0.0, 100.0);
    update();
    // A reader hears the new value, whether a key, a drag or the stored volume moved it.
    if (m_value != was) {
        QAccessibleValueChangeEvent changed(this, m_value);
        kit_a11y::notify(&changed);
    }
}

// An inactive slider ignores pointer and arrow keys but still accepts setValue(), so a stored
// volume can be shown while the coach is away.
void VolumeSlider::setActive(bool active) {
    m_active = active;
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

// Emits the clamped m_value rather than v, so listeners get a number from 0 to 100 even when the
// pointer is past the end.
void VolumeSlider::dragTo(double v) {
    if (!m_active) return;
    setValue(v);
    Q_EMIT moved(m_value);
}

void VolumeSlider::release() {
    if (!m_active) return;
    Q_EMIT released(m_value);
}

QSize VolumeSlider::sizeHint() const {
    const UiMetrics m = UiMetrics::of(this);
    return QSize(qRound(m.px(200)), qRound(m.px(28)));
}

// The inverse of the thumb position in paintEvent(). With a padding of 8 and a width of 216 the
// span is 200, so x = 58 gives (58 - 8) / 200 * 100 = 25.
double VolumeSlider::valueAt(double x) const {
    const double pad = UiMetrics::of(this).px(8);
    // Keeps the divisor positive when the widget is narrower than its two paddings.
    const double span = std::max(1.0, width() - 2 * pad);
    return std::clamp((x - pad) / span * 100.0, 0.0, 100.0);
}

void VolumeSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const UiMetrics m = UiMetrics::of(this);
    // The radius has to match the padding in valueAt(), or the thumb would not sit under the
    // pointer. Insetting the track by it also keeps the whole thumb inside the widget at 0 and
    // 100.
    const double radius = m.px(8), track = m.px(4);
    const double left = radius, right = width() - radius;
    const double y = height() / 2.0;
    const double x = left + (right - left) * m_value / 100.0;
    const QColor activeColor = c(m_active ? SettingsColors::accent : SettingsColors::dim);
    p.setPen(Qt::NoPen);
    p.setBrush(c(0xFF0F1725));
    p.drawRoundedRect(QRectF(left, y - track / 2, right - left, track), track / 2, track / 2);
    p.setBrush(activeColor);
    p.drawRoundedRect(QRectF(left, y - track / 2, x - left, track), track / 2, track / 2);
    p.drawEllipse(QPointF(x, y), radius, radius);
}

void VolumeSlider::mousePressEvent(QMouseEvent* e) {
    if (!m_active || e->button() != Qt::LeftButton) return;
    m_dragging = true;
    // The press alone already moves the thumb to the pointer; no drag is needed.
    dragTo(valueAt(e->position().x()));
}

void VolumeSlider::mouseMoveEvent(QMouseEvent* e) {
    if (m_dragging) dragTo(valueAt(e->position().x()));
}

void VolumeSlider::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_dragging || e->button() != Qt::LeftButton) return;
    // Cleared even if the slider became inactive during the drag. dragTo() and release() then do
    // nothing, so no value is handed on.
    m_dragging = false;
    dragTo(valueAt(e->position().x()));
    release();
}

void VolumeSlider::keyPressEvent(QKeyEvent* e) {
    if (m_active && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)) {
        // Rounds before stepping: from 42.6, Right gives 44 and Left gives 42. At 100, Right stays
        // at 100 through the clamp. Each key press also calls release(), so each step is handed on
        // for saving.
        dragTo(std::round(m_value) + (e->key() == Qt::Key_Right ? 1 : -1));
        release();
        return;
    }
    QWidget::keyPressEvent(e);
}

// ---- VoiceVolumeWidget ----

VoiceVolumeWidget::VoiceVolumeWidget(VoiceRowDeps deps, QWidget* parent) : QWidget(parent), m_deps(deps) {
    setObjectName(QStringLiteral("voice-volume"));
    m_value = new KitText;
    m_value->setObjectName(QStringLiteral("voice-volume-value"));
    m_slider = new VolumeSlider;
    // Dragging updates only the shown number and keeps its fraction. Saving waits for released,
    // where 42.6 is rounded to 43.
    connect(m_slider, &VolumeSlider::moved, this, [this](double v) {
        m_volume = v;
        refresh();
    });
    connect(m_slider, &VolumeSlider::released, this, [this](double v) { save(int(std::lround(v))); });
    auto* below = new RowWide;
    auto* row = new QHBoxLayout(below);
    row->setContentsMargins(0, 0, 0, 0);
    watchUiScale(below, [row](const UiMetrics& m) { row->setSpacing(qRound(m.px(8))); });
    // The order fixes the places used below: the muted speaker at index 0 goes left of the slider,
    // the other one right.
    for (const QString& path : {QStringLiteral(":/icons/speaker-mute.svg"), QStringLiteral(":/icons/speaker.svg")}) {
        auto* icon = new SettingsIcon(path, 20, c(SettingsColors::soft));
        auto* fade = new QGraphicsOpacityEffect(icon);
        icon->setGraphicsEffect(fade);
        m_icons << icon;
        m_iconFades << fade;
    }
    row->addWidget(m_icons[0]);
    row->addWidget(m_slider, 1);
    row->addWidget(m_icons[1]);
    SettingsRowConfig cfg;
    cfg.title = QStringLiteral("Voice volume");
    // A placeholder that refresh() overwrites through the label fetched from the finished row.
    cfg.subtitle = QStringLiteral(" ");
    cfg.trailing = m_value;
    cfg.below = below;
    auto* settingsRow = new SettingsRow(cfg);
    m_subtitle = settingsRow->subtitleText();
    below->setMinimumWidth(0);
    column(this)->addWidget(settingsRow);
    // The slider spans the row.
    below->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_deps.goals) connect(m_deps.goals, &GoalSettingProvider::changed, this, [this] { askCoachOnceReady(); });
    refresh();
    load();
}

bool VoiceVolumeWidget::coachIsReady() const { return m_previewReady || coachReady(m_deps.goals); }

// Saving does not disable the slider, unlike the switch, which canChange() blocks during a save.
bool VoiceVolumeWidget::sliderEnabled() const { return coachIsReady() && !m_loading; }

void VoiceVolumeWidget::previewReady(double volume) {
    m_previewReady = true;
    m_loading = false;
    m_volume = volume;
    refresh();
}

QString VoiceVolumeWidget::subtitleText() const {
    if (!coachIsReady()) return QStringLiteral("Launch the game to adjust the volume.");
    if (m_loading) return QStringLiteral("Loading\u2026");
    if (m_saving) return QStringLiteral("Saving\u2026");
    return QStringLiteral("How loud the coach speaks.");
}

QString VoiceVolumeWidget::valueText() const { return QString::number(std::lround(m_volume)) + QLatin1Char('%'); }

void VoiceVolumeWidget::refresh() {
    const bool enabled = sliderEnabled();
    if (m_subtitle) m_subtitle->setText(subtitleText());
    m_value->setText(valueText());
    // A new style measures the text again: only a change of look gives one.
    if (m_valueStyledEnabled != enabled) {
        m_valueStyledEnabled = enabled;
        m_value->setStyleFn([enabled](const UiMetrics& m) { return tabularSmallStyle(m.textScale()).withColor(c(enabled ? SettingsColors::bright : SettingsColors::dim)); });
    }
    m_slider->setActive(enabled);
    m_slider->setValue(m_volume);
    for (QGraphicsOpacityEffect* f : m_iconFades) f->setOpacity(enabled ? 1.0 : 0.45);
}

void VoiceVolumeWidget::askCoachOnceReady() {
    if (firstReadyLoad(m_askedCoach, m_deps.goals, m_loading)) load();
    refresh();
}

// Takes the stored volume first and lets the coach's answer replace it. The stored one remains if
// the coach is not ready, fails or answers out of range.
void VoiceVolumeWidget::load() {
    try {
        const std::optional<QString> stored = storeOf(m_deps).getCachedString(QStringLiteral("mentor_volume"));
        bool ok = false;
        const double v = stored ? stored->trimmed().toDouble(&ok) : 0.0;
        if (ok && std::isfinite(v)) m_volume = std::clamp(v, 0.0, 100.0);
    } catch (...) {
    }
    QPointer<VoiceVolumeWidget> self(this);
    [](QPointer<VoiceVolumeWidget> w) -> QCoro::Task<void> {
        QPointer<GoalSettingProvider> goals = w->m_deps.goals;
        if (!coachReady(goals)) {
            w->m_loading = false;
            w->refresh();
            co_return;
        }
        w->m_askedCoach = true;
        std::optional<qint64> volume;
        try {
            volume = co_await goals->getVolume();
        } catch (...) {
            consoleLog(QStringLiteral("Failed to load volume: ") + exceptionText());
        }
        if (!w) co_return;
        // Unlike the stored value, an answer outside 0 to 100 is dropped, not clamped: -1 keeps
        // the volume already held.
        if (volume && *volume >= 0 && *volume <= 100) w->m_volume = double(*volume);
        w->m_loading = false;
        w->refresh();
    }(self);
}

void VoiceVolumeWidget::save(int volume) {
    if (!coachReady(m_deps.goals)) return;
    // Takes over the rounded number, so the thumb settles on what is being saved.
    m_volume = volume;
    m_saving = true;
    refresh();
    QPointer<VoiceVolumeWidget> self(this);
    // Storage is passed in separately so that it can be written even if the widget is deleted
    // during the wait; it must itself outlive that wait.
    [](QPointer<VoiceVolumeWidget> w, QPointer<GoalSettingProvider> goals, StorageService* storage, int n) -> QCoro::Task<void> {
        try {
            if (goals) co_await goals->setVolume(n);
            // Comes after the coach call, so an exception there skips it and the earlier stored
            // volume remains for the next load.
            storage->cacheString(QStringLiteral("mentor_volume"), QString::number(n));
        } catch (...) {
            consoleLog(QStringLiteral("Failed to save volume: ") + exceptionText());
        }
        if (!w) co_return;
        w->m_saving = false;
        w->refresh();
    }(self, m_deps.goals, &storeOf(m_deps), volume);
}
