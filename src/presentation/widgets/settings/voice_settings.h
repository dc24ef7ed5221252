#pragma once
// The voice-coaching rows: speech on or off, the coach's voice (with samples), and the voice
// volume. They talk to the coach only through GoalSettingProvider, load once when shown, and work
// only while the coach is ready. A change the coach refuses is reported as not made.
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class AnalyticsService;
class GoalSettingProvider;
class KitSwitch;
class KitText;
class QGraphicsOpacityEffect;
class ResultLineController;
class StorageService;
class CustomButton;

struct VoiceRowDeps {
    GoalSettingProvider* goals = nullptr;
    StorageService* storage = nullptr;      // null: the process-wide one
    AnalyticsService* analytics = nullptr;  // null: the process-wide one
};

// One of our own icons from the kit's resources, tinted.
class SettingsIcon : public QWidget {
    Q_OBJECT
public:
    SettingsIcon(QString path, double size, QColor color, QWidget* parent = nullptr);
    void setIcon(const QString& path, const QColor& color);
    QString path() const { return m_path; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
private:
    QString m_path;
    double m_size;
    QColor m_color;
};

class VoiceFeedbackWidget : public QWidget {
    Q_OBJECT
public:
    explicit VoiceFeedbackWidget(VoiceRowDeps deps, QWidget* parent = nullptr);
    ~VoiceFeedbackWidget() override;
    bool speechEnabled() const { return m_enabled; }
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    bool canChange() const;
    QString statusText() const;
    double switchOpacity() const { return canChange() ? 1.0 : 0.45; }
    KitSwitch* toggle() const { return m_switch; }
    ResultLineController* resultLine() const { return m_result; }
    // The switch flipped to value.
    void flip(bool value);
    // Still snapshots: shown as with a ready coach that reported `enabled`.
    void previewReady(bool enabled);
private:
    void load();
    void askCoachOnceReady();
    void refresh();
    VoiceRowDeps m_deps;
    bool m_enabled = true;
    bool m_loading = true;
    bool m_askedCoach = false;  // a load reached a ready coach
    bool m_saving = false;
    bool m_previewReady = false;
    ResultLineController* m_result;
    KitText* m_status = nullptr;
    KitSwitch* m_switch = nullptr;
    QGraphicsOpacityEffect* m_switchFade = nullptr;
};

class VoiceEntry;

class VoiceChangeWidget : public QWidget {
    Q_OBJECT
public:
    explicit VoiceChangeWidget(VoiceRowDeps deps, QWidget* parent = nullptr);
    ~VoiceChangeWidget() override;
    bool isOpen() const { return m_open; }
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    bool ready() const;
    QString selectedVoice() const { return m_selected; }
    const QList<QVariantMap>& voices() const { return m_voices; }
    std::optional<QString> previewing() const { return m_previewing; }
    std::optional<QString> failedPreview() const { return m_failedPreview; }
    // The first entry's name for id, or id itself.
    QString nameOf(const QString& id) const;
    QString statusText() const;
    CustomButton* button() const { return m_button; }
    ResultLineController* resultLine() const { return m_result; }
    QWidget* list() const { return m_list; }
    const QList<VoiceEntry*>& entries() const { return m_entries; }
    // "Change voice" / "Done".
    void toggleList();
    void changeVoice(const QString& id);
    void requestSample(const QString& id);
    // Still snapshots: shown as with a ready coach offering `voices`.
    void previewReady(QList<QVariantMap> voices, QString selected, bool open, std::optional<QString> previewing = std::nullopt,
                      std::optional<QString> failed = std::nullopt);
private:
    bool coachIsReady() const;
    bool m_previewReady = false;
    void load();
    void askCoachOnceReady();
    void refresh();
    void buildEntries();
    VoiceRowDeps m_deps;
    bool m_open = false;
    QString m_selected = QStringLiteral("fin");
    bool m_saving = false;
    QList<QVariantMap> m_voices;
    bool m_loading = true;
    bool m_askedCoach = false;  // a load reached a ready coach
    std::optional<QString> m_previewing;
    std::optional<QString> m_failedPreview;
    ResultLineController* m_result;
    KitText* m_status = nullptr;
    CustomButton* m_button = nullptr;
    QWidget* m_list = nullptr;
    QWidget* m_belowHost = nullptr;
    KitText* m_emptyList = nullptr;
    QList<VoiceEntry*> m_entries;
};

// One voice in the list: its name, then the sample target at the right.
class VoiceEntry : public QWidget {
    Q_OBJECT
public:
    enum class Preview { play, pending, failed };
    VoiceEntry(QString id, QString name, int index, std::function<void()> onChoose, std::function<void()> onPreview, QWidget* parent = nullptr);
    QString id() const { return m_id; }
    void setState(bool selected, Preview preview);
    bool selected() const { return m_selected; }
    Preview preview() const { return m_preview; }
    QWidget* previewTarget() const { return m_target; }
    KitText* nameText() const { return m_name; }
protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
private:
    QString m_id;
    bool m_selected = false;
    Preview m_preview = Preview::play;
    std::function<void()> m_onChoose;
    KitText* m_name;
    QWidget* m_target;
    SettingsIcon* m_icon;
    KitText* m_pending;
};

// 0 to 100, continuous; dragging moves the value at once, releasing hands it on.
class VolumeSlider : public QWidget {
    Q_OBJECT
public:
    explicit VolumeSlider(QWidget* parent = nullptr);
    double value() const { return m_value; }
    void setValue(double v);
    void setActive(bool active);
    bool active() const { return m_active; }
    // The pointer (or a key) moved the thumb to v, then let go.
    void dragTo(double v);
    void release();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
Q_SIGNALS:
    void moved(double value);
    void released(double value);
protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
private:
    double valueAt(double x) const;
    double m_value = 50;
    bool m_active = false;
    bool m_dragging = false;
};

class VoiceVolumeWidget : public QWidget {
    Q_OBJECT
public:
    explicit VoiceVolumeWidget(VoiceRowDeps deps, QWidget* parent = nullptr);
    double volume() const { return m_volume; }
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    bool sliderEnabled() const;
    QString subtitleText() const;
    QString valueText() const;
    VolumeSlider* slider() const { return m_slider; }
    // The slider was let go at v: the rounded value is saved.
    void save(int volume);
    // Still snapshots: shown as with a ready coach at `volume`.
    void previewReady(double volume);
private:
    bool coachIsReady() const;
    bool m_previewReady = false;
    void load();
    void askCoachOnceReady();
    void refresh();
    VoiceRowDeps m_deps;
    double m_volume = 50;
    bool m_loading = true;
    bool m_askedCoach = false;  // a load reached a ready coach
    bool m_saving = false;
    KitText* m_subtitle = nullptr;
    KitText* m_value = nullptr;
    std::optional<bool> m_valueStyledEnabled;  // the look m_value was last given
    VolumeSlider* m_slider = nullptr;
    QList<SettingsIcon*> m_icons;
    QList<QGraphicsOpacityEffect*> m_iconFades;
};
