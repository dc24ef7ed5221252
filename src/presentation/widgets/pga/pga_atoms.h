#pragma once
// The small stateless atoms of the analysis views: eyebrow label, pill, win/loss tag, card, delta
// badge, verdict row, information box, divider and proof stat. Outside text is always drawn as
// plain text (the kit's text path), so markup in a backend text shows literally.
#include "presentation/widgets/common/kit_text.h"
#include "presentation/widgets/pga/pga_enums.h"

#include <QWidget>
#include <utility>
#include <vector>

class QBoxLayout;

// The text upper-cased in the caps label style, at most two lines, cut with an ellipsis.
class PgaV3Label : public KitText {
    Q_OBJECT
public:
    explicit PgaV3Label(const QString& text, QWidget* parent = nullptr);
};

// A one-line row of styled runs (a caption made of differently coloured parts), never markup.
class PgaRunsLine : public QWidget {
    Q_OBJECT
public:
    using Run = std::pair<QString, KitText::StyleFn>;
    explicit PgaRunsLine(std::vector<Run> runs, QWidget* parent = nullptr);
    QString plainText() const;
    // The runs' width and height at their own size.
    QSizeF naturalSize() const;
    // Scaled down as one to the box's width instead of being cut (centred in the box).
    void setScaleToFit(bool on);
    // The scale the runs are drawn at (1: their own size) and the size they then take.
    double fitScale() const;
    QSizeF drawnSize() const { return naturalSize() * fitScale(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<Run> m_runs;
    bool m_scaleToFit = false;
};

class PgaV3Pill : public QWidget {
    Q_OBJECT
public:
    PgaV3Pill(const QString& label, PgaV3PillVariant variant, QWidget* parent = nullptr);
    QString shownText() const { return m_text; }
    PgaV3PillVariant variant() const { return m_variant; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TextStyle style() const;
    QString m_text;
    PgaV3PillVariant m_variant;
};

// "W" or "L" (or the label as given) in the result's colour, at least 22 wide.
class PgaV3ResultTag : public QWidget {
    Q_OBJECT
public:
    explicit PgaV3ResultTag(bool won, const QString& label = {}, QWidget* parent = nullptr);
    QString shownText() const { return m_text; }
    QColor colour() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TextStyle style() const;
    bool m_won;
    QString m_text;
};

// A card surface with a hairline border around one child.
class PgaV3Card : public QWidget {
    Q_OBJECT
public:
    explicit PgaV3Card(QWidget* child, double padding = 16, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The signed difference in the tone's colour on the tone at 10 % over the card surface.
class PgaV3DeltaBadge : public QWidget {
    Q_OBJECT
public:
    PgaV3DeltaBadge(const QString& text, PgaV3Tone tone, QWidget* parent = nullptr);
    static QColor fillFor(PgaV3Tone tone);
    QString text() const { return m_text; }
    PgaV3Tone tone() const { return m_tone; }
    QSize sizeHint() const override;
    // Never narrower than its text: a badge does not wrap its line.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TextStyle style() const;
    QString m_text;
    PgaV3Tone m_tone;
};

// A thin bar in a colour, as tall as its row (the edges of verdict rows and proof stats).
class PgaEdgeBar : public QWidget {
    Q_OBJECT
public:
    PgaEdgeBar(QColor colour, const QString& key, QWidget* parent = nullptr);
    QColor colour() const { return m_colour; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_colour;
};

class PgaVerdictRow : public QWidget {
    Q_OBJECT
public:
    PgaVerdictRow(PgaVerdictKind kind, const QString& body, const QString& eyebrow = {}, const QString& tag = {},
                  QWidget* parent = nullptr);
    // The caption's runs as one text ("" without a caption).
    QString captionText() const;
    bool hasCaption() const { return m_caption != nullptr; }

private:
    PgaRunsLine* m_caption = nullptr;
};

class PgaV3InfoBox : public QWidget {
    Q_OBJECT
public:
    PgaV3InfoBox(const QString& title, const QString& body, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A 1-wide hairline as tall as its row.
class PgaV3Divider : public QWidget {
    Q_OBJECT
public:
    explicit PgaV3Divider(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// Two upper-cased words side by side, 10 apart, the second wrapping under the first (4 apart) when
// they do not fit on one run.
class PgaWrapPair : public QWidget {
    Q_OBJECT
public:
    PgaWrapPair(const QString& first, const QString& second, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Whether both fit on one run at this width.
    bool oneRun(double width) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TextStyle style(bool first) const;
    QString m_first, m_second;
};

// One piece of evidence of a phase take: edge, kind and stat name, and the value in the tone.
class PgaV3ProofStat : public QWidget {
    Q_OBJECT
public:
    PgaV3ProofStat(const QString& kind, const QString& name, const QString& value, bool good, QWidget* parent = nullptr);
    static QColor toneFor(bool good);
};

// Lays a row out with spacing in design pixels that follows the UI scale.
void pgaSpacingFollowsScale(QWidget* owner, QBoxLayout* layout, double spacing, QMarginsF margins = {});
