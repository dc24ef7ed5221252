#pragma once
// The add and edit dialog of a conditional rule: one to five conditions over the coach's catalog
// (subject, comparison, value), the message, the roles, the delivery options the coach takes and
// the timing limits. It sends nothing: "Save rule" checks the form in order and closes with the
// record the tab turns into one request. For a new rule the hold and not-before times follow the
// catalog's defaults for the chosen subjects until the player types a time of their own.
//
//     const std::optional<ConditionalRuleRecord> record = co_await showConditionalRuleDialog(this, catalog, existing, capabilities);
#include "presentation/widgets/callouts/rules/draft_condition.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <variant>

class KitText;

namespace callout_tabs {
class DialogScroll;
}

struct ConditionalRuleRecord {
    bool chime = false;
    bool quietGate = false;
    QStringList roles;
    QString text;
    ConditionalTrigger trigger;
};

class ConditionalRuleDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxConditions = 5;
    static constexpr int kMaxTimesPerMatch = 20;

    // The value as the draft keeps it: m:ss for a whole duration, else the value's text.
    static QString valueText(const std::variant<bool, int>& value, const QString& valueKind);
    // A stored condition as a draft, against the catalog (an item or fact it lacks leaves the
    // subject empty).
    static DraftCondition fromModel(const FactCatalog& catalog, const RuleCondition& condition);
    // A kept stored condition's comparison and value in words ("is above 2500").
    static QString storedComparison(const DraftCondition& draft);
    // The stored condition of a draft, or the message of why it cannot be one.
    static std::variant<RuleCondition, QString> buildCondition(const FactCatalog& catalog, const DraftCondition& draft);

    ConditionalRuleDialog(FactCatalog catalog, std::optional<ConditionalPrompt> existing, QSet<QString> capabilities,
                          std::function<void(std::optional<ConditionalRuleRecord>)> done, QWidget* parent = nullptr);

    QString title() const;
    bool isNew() const { return !m_existing; }
    const QList<DraftCondition>& conditions() const { return m_conditions; }
    QString messageText() const { return m_text; }
    QString rearmText() const { return m_rearm; }
    QString holdText() const { return m_hold; }
    QString notBeforeText() const { return m_notBefore; }
    QStringList roles() const { return m_roles; }
    int timesPerMatch() const { return m_times; }
    bool advancedOpen() const { return m_advancedOpen; }
    std::optional<QString> error() const { return m_error; }
    std::optional<QString> textError() const { return m_textError; }
    int errorTick() const { return m_errorTick; }
    // "fires once per match", "fires up to 3 times, every 2:00, holds 0:20 first, not before 10:00"
    QString summary() const;
    // The form now shown (rebuilt after every change); its parts carry object names.
    QWidget* form() const { return m_form; }
    template <class T = QWidget>
    T* part(const QString& name) const {
        return m_form ? m_form->findChild<T*>(name) : nullptr;
    }

    // What the controls do.
    QCoro::Task<void> pickSubject(int index);
    QCoro::Task<void> pickDuration(int index);
    QCoro::Task<void> openPhraseMenu(int index);
    void setSubject(int index, DraftCondition draft);
    void choosePhrase(int index, int phraseIndex);
    void setValueText(int index, const QString& text);
    void addCondition();
    void removeCondition(int index);
    void setTimesPerMatch(int count);
    void setAdvancedOpen(bool open);
    void setRoles(const QStringList& roles);
    void setChime(bool on);
    void setQuietGate(bool on);
    void save();
    void cancel();

private:
    void applyCatalogDefaults();
    void setError(std::optional<QString> error);
    void rebuild();
    QWidget* buildForm();
    QWidget* conditionRow(int index, QWidget* parent);
    QWidget* timingBlock(QWidget* parent);

    FactCatalog m_catalog;
    std::optional<ConditionalPrompt> m_existing;
    QSet<QString> m_capabilities;
    std::function<void(std::optional<ConditionalRuleRecord>)> m_done;

    QList<DraftCondition> m_conditions;
    QString m_text;
    QString m_rearm, m_notBefore, m_hold;
    QString m_autoHold = QStringLiteral("0:00");
    QString m_autoNotBefore = QStringLiteral("0:00");
    QStringList m_roles;
    int m_times = 1;
    bool m_advancedOpen = false;
    bool m_chime = false;
    bool m_quietGate = false;
    std::optional<QString> m_error;
    std::optional<QString> m_textError;
    int m_errorTick = 0;
    bool m_shakeNext = false;

    callout_tabs::DialogScroll* m_scroll = nullptr;
    QWidget* m_form = nullptr;
};

QCoro::Task<std::optional<ConditionalRuleRecord>> showConditionalRuleDialog(QWidget* context, FactCatalog catalog,
                                                                            std::optional<ConditionalPrompt> existing, QSet<QString> capabilities);
