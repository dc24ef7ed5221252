#pragma once
// The desktop's "reduce animations" wish, which every animation reads through reduceMotionOf():
// GNOME's "enable-animations" and KDE's animation factor, read through the desktop settings portal
// (with gsettings and kdeglobals behind it), once at start and again whenever the portal reports a
// change. Without any answer motion stays on. Under the test harness the real desktop is never
// read; tests give a reader of their own.
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

struct DesktopMotionAnswers {
    std::optional<bool> gnomeEnableAnimations;  // org.gnome.desktop.interface enable-animations
    std::optional<double> kdeAnimationFactor;   // kdeglobals [KDE] AnimationDurationFactor
};

// Reduce when GNOME's animations are off or KDE's factor is 0; none when the desktop said nothing.
std::optional<bool> reduceMotionFromAnswers(const DesktopMotionAnswers& answers);

class DesktopMotionPreference : public QObject {
    Q_OBJECT
public:
    using Reader = std::function<DesktopMotionAnswers()>;

    // Reads the wish now and follows its changes. An empty reader is the real desktop's (refused
    // under the test harness, where motion stays as it is).
    static DesktopMotionPreference& install(Reader reader = {});
    static DesktopMotionPreference* current();

    // Reads again and applies the answer.
    void refresh();
    // One "SettingChanged" of the portal; refreshes when it is about animations.
    void onSettingChanged(const QString& nameSpace, const QString& key, const QVariant& value);
    bool reduce() const { return m_reduce; }

    // The real desktop's answers: the portal, then gsettings and kdeglobals.
    static DesktopMotionAnswers readDesktop();

private Q_SLOTS:
    void onSettingChangedSlot(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
        onSettingChanged(nameSpace, key, value.variant());
    }

private:
    explicit DesktopMotionPreference(Reader reader);
    Reader m_reader;
    bool m_reduce = false;
};
