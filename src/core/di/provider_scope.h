#pragma once
// The app scope: one change-notifying provider tree for the whole run.
//
// Existing values (the restored AuthProvider, the updater services) are handed out as they are and
// never owned. Other providers are created on first lookup from their factory, then kept in step
// with their inputs: whenever an input notifies, the provider's update runs again on the next turn
// of the event loop (several notifications collapse into one update). Updates compare what they
// use and rebuild only on a real change (see PlayerCredentials).
//
//     ProviderScope scope;
//     scope.provideExisting<AuthProvider>(&auth);
//     scope.provide<GameAnalysisProvider>(
//         [](ProviderScope&) { return std::make_unique<GameAnalysisProvider>(); },
//         [](ProviderScope& s, GameAnalysisProvider& p) { p.updateAuth(PlayerCredentials::of(*s.get<AuthProvider>())); },
//         {ProviderScope::input<AuthProvider>()});
//     auto* analysis = scope.get<GameAnalysisProvider>();   // created and updated here
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <vector>

class ProviderScope : public QObject {
    Q_OBJECT
public:
    using Key = std::type_index;
    template <class T>
    static Key key() { return Key(typeid(T)); }

    ProviderScope() = default;
    ~ProviderScope() override;

    template <class T>
    void provideExisting(T* value) {
        Entry e;
        e.existing = value;
        e.notifier = value;
        m_entries[key<T>()] = std::move(e);
    }

    // An input: a provider type whose `changed()` signal re-runs the dependent's update.
    struct Input {
        Key key;
        std::function<QMetaObject::Connection(QObject* source, QObject* context, std::function<void()> onChange)> connect;
    };
    template <class T>
    static Input input() {
        return Input{key<T>(), [](QObject* source, QObject* context, std::function<void()> onChange) {
                         return QObject::connect(static_cast<T*>(source), &T::changed, context, std::move(onChange));
                     }};
    }

    template <class T>
    void provide(std::function<std::unique_ptr<T>(ProviderScope&)> factory,
                 std::function<void(ProviderScope&, T&)> update = nullptr, std::vector<Input> inputs = {}) {
        Entry e;
        e.create = [factory](ProviderScope& s) -> std::unique_ptr<QObject> { return factory(s); };
        if (update) e.update = [update](ProviderScope& s, QObject* o) { update(s, *static_cast<T*>(o)); };
        e.inputs = std::move(inputs);
        m_entries[key<T>()] = std::move(e);
    }

    template <class T>
    T* get() {
        return static_cast<T*>(lookup(key<T>()));
    }
    bool isCreated(Key k) const;
    int updateCount(Key k) const;

private:
    struct Entry {
        QObject* existing = nullptr;
        QObject* notifier = nullptr;
        std::unique_ptr<QObject> owned;
        std::function<std::unique_ptr<QObject>(ProviderScope&)> create;
        std::function<void(ProviderScope&, QObject*)> update;
        std::vector<Input> inputs;
        bool creating = false;
        bool updateQueued = false;
        int updates = 0;
    };
    QObject* lookup(Key k);
    void runUpdate(Key k);
    void queueUpdate(Key k);
    std::map<Key, Entry> m_entries;
    std::vector<Key> m_creationOrder;
};

// The player's credentials as dependent providers see them: the empty text when absent.
struct PlayerCredentials {
    QString steamId;
    QString apiKey;
    bool operator==(const PlayerCredentials&) const = default;
};

// Remembers the last credentials a provider built its data access for; answers whether new ones
// are a real change.
class CredentialTracker {
public:
    bool changed(const PlayerCredentials& next) const { return !m_seen || next != m_last; }
    bool steamIdChanged(const PlayerCredentials& next) const { return !m_seen || next.steamId != m_last.steamId; }
    void store(const PlayerCredentials& c) {
        m_last = c;
        m_seen = true;
    }
    const PlayerCredentials& last() const { return m_last; }

private:
    PlayerCredentials m_last;
    bool m_seen = false;
};
