/*
 * Provides a settings row whose switch is bound to a stored yes/no value through a read and a
 * write function, and three rows that supply their texts and storage calls to it. The value is
 * read once, when the row is built. A click goes through onToggle(), which writes first and
 * changes the row and emits toggled() only when the write reports success. The match log row
 * listens to that signal to pass the new consent on.
 */
#include "presentation/widgets/settings/match_switches.h"

#include "core/services/storage/storage_service.h"
#include "core/utils/exception_text.h"
#include "presentation/providers/goal_setting_provider.h"
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/settings/callout_controls.h"
#include "presentation/widgets/settings/settings_kit.h"

#include <QVBoxLayout>

namespace {
// A null pointer selects the shared store. The choice is made at each read or write, since the
// rows' lambdas keep the pointer and not the reference; a store passed in must therefore outlive
// the row.
StorageService& storeOf(StorageService* s) { return s ? *s : StorageService::instance(); }
}  // namespace

MatchSwitchRow::MatchSwitchRow(Texts texts, std::function<bool()> read, std::function<bool(bool)> write, QWidget* parent)
    : QWidget(parent), m_texts(std::move(texts)), m_write(std::move(write)) {
    // The getters give the default before storage opens and when a read fails.
    try {
        // `read` is used here and not kept, so a later change made elsewhere in storage does not
        // show in this row.
        m_enabled = read();
    } catch (...) {
        m_enabled = false;
    }
    m_switch = new KitSwitch(m_enabled, [this](bool v) { onToggle(v); });
    SettingsRowConfig cfg;
    cfg.title = m_texts.title;
    // subtitle() depends on m_enabled, so the value has to be read before the row is configured.
    cfg.subtitle = subtitle();
    cfg.trailing = m_switch;
    m_row = new SettingsRow(cfg);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_row);
}

QString MatchSwitchRow::subtitle() const { return m_enabled ? m_texts.on : m_texts.off; }

// Returns whether the new value was stored.
bool MatchSwitchRow::onToggle(bool value) {
    bool stored = false;
    QString error;
    try {
        // A write can fail in two ways, by returning false or by throwing. Both leave `stored`
        // false, but only a throw fills `error`.
        stored = m_write(value);
    } catch (...) {
        // Already reported by the storage service; the row keeps what is really stored.
        stored = false;
        error = exceptionText();
    }
    if (!stored) {
        // m_enabled still holds the old value, so apply() puts the switch back. For example, a
        // failed change from off to on ends with the switch off and the "Off" text.
        apply();
        // A switch that only flips back reads as a missed click: the player hears why.
        tellSettingNotSaved(this, error);
        return false;
    }
    m_enabled = value;
    apply();
    // Emitted last, so listeners run when the value is stored and the row already shows it. A
    // failed write never gets this far.
    Q_EMIT toggled(value);
    return true;
}

void MatchSwitchRow::apply() {
    m_switch->setValue(m_enabled);
    // The row may have no subtitle label, so it is tested before use.
    if (m_row->subtitleText()) m_row->subtitleText()->setText(subtitle());
}

// The texts are given in the order title, on, off. The setter's result is returned to onToggle(),
// which treats false as not saved.
AutoHideDuringMatchesWidget::AutoHideDuringMatchesWidget(StorageService* storage, QWidget* parent)
    : MatchSwitchRow({QStringLiteral("Hide Vexarin during matches"),
                      QStringLiteral("On. Vexarin minimises when a match starts and comes back with your summary, so it uses almost no "
                                     "CPU or memory while you play. Coaching is unaffected."),
                      QStringLiteral("Off. The window stays open during matches, for example on a second monitor.")},
                     [storage] { return storeOf(storage).getAutoHideDuringMatches(); },
                     [storage](bool v) { return storeOf(storage).setAutoHideDuringMatches(v); }, parent) {
    setObjectName(QStringLiteral("auto-hide-during-matches"));
}

// The same binding as the row above with another pair of storage calls. Both texts say when the
// change takes effect, because the switch itself moves at once.
BotLobbyCoachingWidget::BotLobbyCoachingWidget(StorageService* storage, QWidget* parent)
    : MatchSwitchRow({QStringLiteral("Coach me in bot and custom lobbies"),
                      QStringLiteral("On. You hear coaching in bot lobbies and custom games. Takes effect the next time the coach starts."),
                      QStringLiteral("Off. The coach stays quiet in practice matches while you test heroes. Takes effect the next time "
                                     "the coach starts.")},
                     [storage] { return storeOf(storage).getCoachInBotLobbies(); },
                     [storage](bool v) { return storeOf(storage).setCoachInBotLobbies(v); }, parent) {
    setObjectName(QStringLiteral("bot-lobby-coaching"));
}

MatchLogAutoUploadWidget::MatchLogAutoUploadWidget(GoalSettingProvider* goals, StorageService* storage, QWidget* parent)
    : MatchSwitchRow({QStringLiteral("Upload match logs"),
                      QStringLiteral("On. Logs help Vexarin diagnose issues. They are kept for 14 days and only read when you file a "
                                     "support ticket."),
                      QStringLiteral("Off. Match logs stay on this computer.")},
                     [storage] { return storeOf(storage).getMatchLogAutoUpload(); },
                     [storage](bool v) { return storeOf(storage).setMatchLogAutoUpload(v); }, parent),
      m_goals(goals) {
    setObjectName(QStringLiteral("match-log-auto-upload"));
    // Using toggled() and not the click means consent is pushed only after the new value has been
    // stored. The value itself is not passed along, and without a provider the row still saves its
    // setting.
    connect(this, &MatchSwitchRow::toggled, this, [this](bool) {
        if (m_goals) m_goals->pushMatchLogConsent();
    });
}
