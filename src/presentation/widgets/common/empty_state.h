#pragma once
// Placeholders where content is missing or failed: the standard empty/error panel and the louder
// error view with a retry button.
#include <QWidget>
#include <functional>
#include <optional>

class CustomButton;

class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(QString title, QString message, std::optional<QString> actionLabel = std::nullopt, std::function<void()> onAction = {},
               QWidget* parent = nullptr);
    CustomButton* actionButton() const { return m_button; }
private:
    CustomButton* m_button = nullptr;
};

class AppErrorWidget : public QWidget {
    Q_OBJECT
public:
    AppErrorWidget(QString title, QString message, std::function<void()> onRetry, QWidget* parent = nullptr);
    QWidget* retryButton() const { return m_retry; }
private:
    QWidget* m_retry;
};
