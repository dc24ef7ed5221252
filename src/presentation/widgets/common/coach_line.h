#pragma once
// Two small text pieces: the coach's labelled voice on analysis pages, and the one status line under
// the start-up loader, cleaned of the log decoration the coach and the updater put on their lines.
#include <QString>
#include <QWidget>
#include <optional>

class KitText;

class CoachLine : public QWidget {
    Q_OBJECT
public:
    explicit CoachLine(std::optional<QString> message = std::nullopt, std::optional<QString> evidence = std::nullopt, QWidget* parent = nullptr);
    KitText* messageText() const { return m_message; }
    KitText* evidenceText() const { return m_evidence; }
private:
    KitText* m_message = nullptr;
    KitText* m_evidence = nullptr;
};

class StartupStatusLine : public QWidget {
    Q_OBJECT
public:
    // Drops leading bracketed tags and trailing dot runs, upper-cases the first letter, and ends with
    // one "…" when dots were dropped. Empty when nothing is left.
    static QString clean(const QString& status);

    explicit StartupStatusLine(QString status = {}, QWidget* parent = nullptr);
    void setStatus(const QString& status);
    QString shownText() const { return m_shown; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
private:
    QString m_shown;
};
