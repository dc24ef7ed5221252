#pragma once
// Tops of pages: the global back bar with its cut back button, the header band whose text rises
// in the first time a header is shown in a run, and the session recap header.
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class CutBackButton : public QWidget {
    Q_OBJECT
public:
    explicit CutBackButton(std::function<void()> onTap, QWidget* parent = nullptr);
    bool isHovered() const { return m_hovered; }
    double shift() const { return m_shift; }  // logical pixels up
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
private:
    void setHovered(bool h);
    std::function<void()> m_onTap;
    bool m_hovered = false;
    double m_shift = 0.0;
    QVariantAnimation m_anim;
};

class GlobalBackBar : public QWidget {
    Q_OBJECT
public:
    explicit GlobalBackBar(QString location, QWidget* parent = nullptr);
    void setLocation(const QString& location);
    static bool shouldShow(const QString& location, bool canGoBack);
    CutBackButton* button() const { return m_button; }
private:
    void refresh();
    QString m_location;
    CutBackButton* m_button;
};

struct HeaderBandConfig {
    QString title;
    std::optional<QString> eyebrow;
    QString subtitle;
    QWidget* leading = nullptr;
    QString revealId;
    bool centred = false;
};

class Reveal;

class HeaderBand : public QWidget {
    Q_OBJECT
public:
    explicit HeaderBand(HeaderBandConfig config, QWidget* parent = nullptr);
    bool startedAtRest() const { return m_atRest; }
    Reveal* headlineReveal() const { return m_headline; }
    Reveal* subtitleReveal() const { return m_subtitle; }
private:
    bool m_atRest;
    Reveal* m_headline;
    Reveal* m_subtitle;
};

class CommonGameHeader : public QWidget {
    Q_OBJECT
public:
    CommonGameHeader(QString title, QString subtitle, std::function<void()> onBack, QWidget* parent = nullptr);
};
