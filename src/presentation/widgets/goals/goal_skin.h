#pragma once
// The goal screens' small visual atoms: eyebrow, tag, card title, primary button and the dark
// panel of a goal-setting card; the mode chips live in goal_mode_chips.h. They only draw (and, for
// the button, take a tap).
#include "presentation/widgets/common/kit_text.h"
#include "ui/theme/text_style.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class CustomButton;

// The goal screens' own pictures (role glyphs, the portrait fallback) are resources under ":/".
QString goalAssetResource(const QString& assetPath);
void ensureGoalResources();

// The upper-cased label over a section, in the fixed eyebrow look.
class GoalEyebrow : public KitText {
    Q_OBJECT
public:
    explicit GoalEyebrow(const QString& text, QWidget* parent = nullptr);
    // What was asked for, before the upper case.
    QString sourceText() const { return m_source; }

private:
    QString m_source;
};

// A small box with a faint border. Numeric tags keep their text and use tabular figures; word tags
// are upper-cased in the display face.
class GoalTag : public QWidget {
    Q_OBJECT
public:
    GoalTag(QString text, bool numeric, std::optional<QColor> color = std::nullopt, QWidget* parent = nullptr);
    static TextStyle styleFor(bool numeric);
    QString shownText() const { return m_numeric ? m_text : m_text.toUpper(); }
    bool isNumeric() const { return m_numeric; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    bool m_numeric;
    std::optional<QColor> m_color;
};

// An SVG icon and a title that wraps in the width left.
class GoalCardTitle : public QWidget {
    Q_OBJECT
public:
    GoalCardTitle(QString icon, QString title, QWidget* parent = nullptr);
    QString icon() const { return m_icon; }
    QString title() const { return m_title; }

private:
    QString m_icon;
    QString m_title;
};

// A filled, medium button in the light fill with dark text; no action disables it.
CustomButton* makeGoalPrimaryButton(const QString& label, std::function<void()> onPressed, QWidget* parent = nullptr);
void setGoalPrimaryButton(CustomButton* button, const QString& label, std::function<void()> onPressed);

// The dark panel a goal-setting card and the empty strategy box are drawn on.
class GoalPanel : public QWidget {
    Q_OBJECT
public:
    explicit GoalPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A vertical gap of design pixels under the UI scale.
QWidget* goalGap(double designPx);
