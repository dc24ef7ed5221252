#pragma once
// The settings row that chooses the coach's build track: experimental (staging) builds or stable
// (production) ones. The change is stored at once and takes effect at the next launch's check.
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class KitSwitch;
class KitText;
class ResultLineController;

class CoachBinaryChannelWidget : public QWidget {
    Q_OBJECT
public:
    // Stores the track text; throws when the store cannot take it.
    using TrackWriter = std::function<void(const QString& track)>;
    // `initial` overrides the stored track (previews).
    explicit CoachBinaryChannelWidget(QWidget* parent = nullptr, TrackWriter writer = {}, std::optional<bool> initial = std::nullopt);
    ~CoachBinaryChannelWidget() override;

    bool staging() const { return m_staging; }
    KitSwitch* toggle() const { return m_switch; }
    KitText* caption() const { return m_caption; }
    ResultLineController* result() const { return m_result; }

private:
    void onToggle(bool wanted);
    void apply();

    bool m_staging = false;
    TrackWriter m_writer;
    KitSwitch* m_switch = nullptr;
    KitText* m_caption = nullptr;
    ResultLineController* m_result = nullptr;
};
