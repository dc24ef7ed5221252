#pragma once
// The performance panels shown but not usable while the public-profile check says the player's match
// data cannot be analysed: nothing inside them takes the pointer; for status 15 the call-to-action
// card explaining how to make the match data public stands above them.
#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class LockedCtaCard;

struct PerformanceLockedViewConfig {
    int status = 16;
    std::function<void()> onRefresh;
    std::optional<QDateTime> refreshAvailableAt;
    bool busy = false;
    bool noVerdict = false;
};

class PerformanceLockedView : public QWidget {
    Q_OBJECT
public:
    // `body` is shown under the shield; it stays the caller's to take back (takeBody()).
    PerformanceLockedView(PerformanceLockedViewConfig config, QWidget* body, QWidget* parent = nullptr);
    ~PerformanceLockedView() override;
    // New provider values; the card keeps its own choices.
    void setConfig(PerformanceLockedViewConfig config);
    const PerformanceLockedViewConfig& config() const { return m_config; }
    QWidget* body() const { return m_body; }
    // Hands the body back to `keeper` before the view goes.
    QWidget* takeBody(QWidget* keeper);
    LockedCtaCard* ctaCard() const { return m_card; }
    QWidget* shield() const { return m_shield; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void rebuildCard();
    PerformanceLockedViewConfig m_config;
    QPointer<QWidget> m_body;
    QWidget* m_bodyHost = nullptr;
    QWidget* m_shield = nullptr;
    LockedCtaCard* m_card = nullptr;
    QWidget* m_cardGap = nullptr;
};
