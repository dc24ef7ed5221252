#pragma once
// The conditional-rule tab: the player's if-then reminders (up to 10), each as a readable sentence
// from the coach's catalog with its roles and timing, a preview, "Edit", "Delete" and a switch.
// Every change is one request through the provider, which reloads the rules afterwards; the tab
// keeps nothing but its result line.
//
//     auto* tab = new ConditionalRulesTab(provider);   // the screen loads the rules
#include "data/models/callouts/callout_rules.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class CalloutAddButton;
class CoachCalloutsProvider;
class CustomButton;
class KitSwitch;
class KitText;
class ResultLineController;
class QVBoxLayout;

class ConditionalRuleRow : public QWidget {
    Q_OBJECT
public:
    // "If my health drops below 30% and my hero is alive · Carry, Mid"
    static QString conditionLine(const FactCatalog& catalog, const ConditionalPrompt& rule);
    // "holds 0:15 · rearm 5:00 · not before 10:00 · max 3× a match"
    static QString timingLine(const ConditionalTrigger& trigger);
    ConditionalRuleRow(ConditionalPrompt rule, const FactCatalog& catalog, bool saving, std::function<void()> onEdit, std::function<void()> onDelete,
                       std::function<void(bool)> onToggle, QWidget* parent = nullptr);
    const ConditionalPrompt& rule() const { return m_rule; }
    KitText* textLabel() const { return m_text; }
    KitText* conditionLabel() const { return m_conditions; }
    KitText* timingLabel() const { return m_timing; }
    CustomButton* editButton() const { return m_edit; }
    CustomButton* deleteButton() const { return m_delete; }
    KitSwitch* toggle() const { return m_switch; }
    double contentOpacity() const { return m_rule.enabled ? 1.0 : 0.5; }
    QColor edgeColor() const;
private:
    ConditionalPrompt m_rule;
    KitText* m_text;
    KitText* m_conditions;
    KitText* m_timing;
    CustomButton* m_edit;
    CustomButton* m_delete;
    KitSwitch* m_switch;
    QWidget* m_frame;
};

class ConditionalRulesTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxRules = 10;
    // "Add rule" while the condition list is being fetched again.
    static inline const QString kLoadingCatalogText = QStringLiteral("Loading the in-game condition list\u2026");
    // Why "Add rule" is disabled, or none.
    static std::optional<QString> addDisabledReason(bool saving, const FactCatalog& catalog, int ruleCount);

    explicit ConditionalRulesTab(CoachCalloutsProvider* provider, QWidget* parent = nullptr);
    ~ConditionalRulesTab() override;

    ResultLineController* resultLineController() const { return m_result; }
    QList<ConditionalRuleRow*> rows() const;
    CalloutAddButton* addButton() const { return m_add; }

    QCoro::Task<void> openRuleEditor(FactCatalog catalog, std::optional<ConditionalPrompt> existing = std::nullopt);
    QCoro::Task<void> confirmDelete(ConditionalPrompt rule);
    QCoro::Task<void> setEnabled(ConditionalPrompt rule, bool on);

private:
    void rebuild();
    QWidget* buildBody();
    QPointer<CoachCalloutsProvider> m_provider;
    ResultLineController* m_result;
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
    CalloutAddButton* m_add = nullptr;
};
