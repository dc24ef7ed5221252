#pragma once
// The built-in call-outs tab: the coach's own call-outs for one role and one kind at a time, each
// re-timed, muted, retuned or reworded as a pending edit of CoachCalloutsProvider, and a save bar
// that sends them all at once after the overlap check. The tab rebuilds from the provider after
// every change; the selected role and kind are its only state (with the sweep relays and the
// result line).
//
//     auto* tab = new BuiltinCalloutsTab(provider);   // the host loads the rules when it opens
#include "data/models/callouts/callout_rules.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class BuiltinRowBase;
class CoachCalloutsProvider;
class ResultLine;
class ResultLineController;
class SweepRelay;
class QVBoxLayout;

class BuiltinCalloutsTab : public QWidget {
    Q_OBJECT
public:
    static const QStringList& roleLabels();   // the five role chips, in order
    static const QStringList& kindIds();      // "timed", "smart", "events"
    // The kind a rule is listed under; none for the hidden event ids and unknown trigger types.
    static std::optional<QString> kindOf(const CatalogRule& rule);
    // The most seconds a nudge or a picked time may reach: 90 for countdown call-outs, else 5400.
    static int timeLimit(const CatalogRule& rule);

    explicit BuiltinCalloutsTab(CoachCalloutsProvider* provider, QWidget* parent = nullptr);
    ~BuiltinCalloutsTab() override;

    QString selectedRole() const { return m_role; }
    QString selectedKind() const { return m_kind; }
    void selectRole(const QString& label);
    void selectKind(const QString& kind);
    ResultLineController* resultLineController() const { return m_result; }
    // Created on first use.
    SweepRelay* roleRelay();
    SweepRelay* kindRelay();
    bool relaysCreated() const;
    int rebuildCount() const { return m_rebuilds; }
    QWidget* body() const { return m_body; }
    // The rows now listed, in order.
    QList<BuiltinRowBase*> rows() const;
    BuiltinRowBase* rowFor(const QString& ruleId) const;

    // Edits of a rule's plain override (from the override now in effect, one field changed).
    void reset(const CatalogRule& rule);
    void setEnabled(const CatalogRule& rule, bool on);
    void retime(const CatalogRule& rule, int seconds);
    void nudge(const CatalogRule& rule, int delta);
    void setHold(const CatalogRule& rule, int seconds);
    void setThreshold(const CatalogRule& rule, int value);
    void reword(const CatalogRule& rule, const QString& text);

    // Event call-outs for every role, when the coach takes role-scoped edits.
    bool isRoleScoped(const CatalogRule& rule) const;
    QString scopedKey(const CatalogRule& rule) const;
    struct ScopedOverride {
        std::optional<BuiltinOverride> override;
        bool scoped = false;   // the selected role's own override is in force
    };
    ScopedOverride scopedOverride(const CatalogRule& rule) const;
    void resetScoped(const CatalogRule& rule);

    // The flows behind the rows' dialogs, and the save.
    QCoro::Task<void> pickTime(CatalogRule rule);
    QCoro::Task<void> editHold(CatalogRule rule);
    QCoro::Task<void> editThreshold(CatalogRule rule);
    QCoro::Task<void> rewordFlow(CatalogRule rule);
    QCoro::Task<void> scopedToggle(CatalogRule rule, bool on);
    QCoro::Task<void> scopedReword(CatalogRule rule);
    QCoro::Task<void> save();

private:
    // What a row was built from: the override in effect for its key and whether it is staged.
    struct RowInputs {
        std::optional<BuiltinOverride> override;
        bool pending = false;
        bool operator==(const RowInputs&) const = default;
    };
    // What every row of the body shares: when it is unchanged, a notification rebuilds only the
    // rows whose own inputs moved (a stepper press, a mute), the counts and the save bar.
    struct BodyBasis {
        bool listed = false;
        bool saving = false;
        bool rewordCapable = false;
        bool roleScopedCapable = false;
        QList<CatalogRule> rules;   // compared by identity: a new catalog is a new list
        bool sameAs(const BodyBasis& o) const;
    };
    void onProviderChanged();
    bool refreshChangedRows();
    BodyBasis currentBasis() const;
    RowInputs inputsOf(const CatalogRule& rule) const;
    void recordShownRows();
    QWidget* buildSummary(QWidget* body) const;
    QWidget* buildSaveBar(QWidget* body);
    void rebuild();
    QWidget* buildBody();
    QWidget* buildRules();
    QWidget* rowWidget(const CatalogRule& rule);
    std::optional<BuiltinOverride> effective(const QString& key) const;
    BuiltinOverride current(const QString& key) const;
    bool rewordOffered(const CatalogRule& rule) const;

    QPointer<CoachCalloutsProvider> m_provider;
    QString m_role = QStringLiteral("Carry");
    QString m_kind = QStringLiteral("timed");
    QPointer<SweepRelay> m_roleRelay;
    QPointer<SweepRelay> m_kindRelay;
    ResultLineController* m_result;
    QVBoxLayout* m_column;
    QWidget* m_body = nullptr;
    ResultLine* m_resultLine;
    int m_rebuilds = 0;
    BodyBasis m_basis;
    QHash<QString, RowInputs> m_shown;
};
