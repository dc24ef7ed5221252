#pragma once
// The lesson review of one match. This build has no page view for it: the screen says so, with one
// way out, back to the match's post-game analysis.
#include <QString>
#include <QWidget>
#include <functional>

class KitText;

struct LessonViewerNavigation {
    std::function<bool()> canGoBack;
    std::function<void()> goBack;
    std::function<void(const QString& location)> go;
};

class LessonViewerScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kMessage = QStringLiteral("The lesson review isn't available on Linux yet.");
    // viewerUrl is kept as the route gives it and not used.
    LessonViewerScreen(QString matchId, QString viewerUrl, LessonViewerNavigation navigation, QWidget* parent = nullptr);
    QString matchId() const { return m_matchId; }
    QString viewerUrl() const { return m_viewerUrl; }
    QString errorText() const { return m_error; }
    QWidget* backButton() const { return m_back; }
    // Back where the player came from, else to the match's analysis (only for a real match id;
    // anything else leads to the match history).
    void goBack();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QString m_matchId;
    QString m_viewerUrl;
    LessonViewerNavigation m_nav;
    QString m_error;
    QWidget* m_panel;
    QWidget* m_back;
};
