#pragma once
// The three small dialogs of the built-in call-outs tab. Each only answers a value; the tab turns
// the answer into a pending edit. A tap outside a dialog answers like "Cancel" (nothing).
//
//     const std::optional<QString> words = co_await showRewordDialog(this, rule, currentText);
//     const std::optional<int> threshold = co_await showThresholdDialog(this, rule, QStringLiteral("30"));
//     const std::optional<QString> scope = co_await askRoleScope(this, QStringLiteral("Mute"), name, QStringLiteral("Carry"));
#include "data/models/callouts/callout_rules.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class CalloutPreviewButton;
class CustomButton;
class SettingsDialog;
class SettingsField;

// "Reword “name”": the words field (two lines, 120 characters, focused), a preview that speaks what
// the field holds, and "Cancel", "Use default" (the catalog words, unchecked) and "Save" (the
// trimmed words once they pass the message rules; otherwise the error stays under the field).
class RewordDialog : public QWidget {
    Q_OBJECT
public:
    static inline const QString kLine =
        QStringLiteral("What the coach says for this callout. The trigger stays the same; only the words change.");
    RewordDialog(CatalogRule rule, QString initialText, std::function<void(std::optional<QString>)> done, QWidget* parent = nullptr);
    static QString titleFor(const QString& ruleId);
    SettingsField* field() const { return m_field; }
    CalloutPreviewButton* preview() const { return m_preview; }
    CustomButton* cancelButton() const { return m_cancel; }
    CustomButton* defaultButton() const { return m_default; }
    CustomButton* saveButton() const { return m_save; }
    void save();

private:
    CatalogRule m_rule;
    std::function<void(std::optional<QString>)> m_done;
    SettingsField* m_field;
    CalloutPreviewButton* m_preview;
    CustomButton* m_cancel;
    CustomButton* m_default;
    CustomButton* m_save;
};

QCoro::Task<std::optional<QString>> showRewordDialog(QWidget* context, CatalogRule rule, QString initialText);

// The field text trimmed and read as a whole number; none for anything else ("1.5", "", letters).
std::optional<int> parseThresholdText(const QString& text);

// Titled with the rule's name: "THRESHOLD" (one line, tabular, focused) with the help "Default " and
// the catalog threshold, "Cancel" and "Apply". `text` is what the field starts with.
QCoro::Task<std::optional<int>> showThresholdDialog(QWidget* context, CatalogRule rule, QString text);
// The dialog itself; `done` gets the answer of "Apply" or none for "Cancel".
SettingsDialog* buildThresholdDialog(const CatalogRule& rule, const QString& text, std::function<void(std::optional<int>)> done);

// "Mute for which roles?" and the like: "this" for the selected role only, "all" for every role,
// none for "Cancel" or a tap outside.
QCoro::Task<std::optional<QString>> askRoleScope(QWidget* context, QString action, QString name, QString roleLabel);
QString roleScopeText(const QString& name, const QString& roleLabel);
SettingsDialog* buildRoleScopeDialog(const QString& action, const QString& name, const QString& roleLabel,
                                     std::function<void(std::optional<QString>)> done);
