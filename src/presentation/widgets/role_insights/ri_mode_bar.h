/*
 * Declares a chip row that remembers the mode it shows but reports taps through a callback,
 * leaving it to the caller to pass the new mode back through setInputs.
 */
#pragma once
// The bar under the role-insights header that switches between the performance web and all stats.
#include "data/models/role_insights/role_insights_models.h"

#include <QList>
#include <QWidget>
#include <functional>

namespace PerfSkin { class PerfChip; }

class RiModeBar : public QWidget {
    Q_OBJECT
public:
    RiModeBar(RiViewMode mode, const RiRoleSheet& sheet, std::function<void(RiViewMode)> onMode, QWidget* parent = nullptr);
    void setInputs(RiViewMode mode, const RiRoleSheet& sheet);

    static QString labelFor(RiViewMode mode, const RiRoleSheet& sheet);
    bool movingForward() const { return m_movingForward; }
    RiViewMode mode() const { return m_mode; }
    const QList<PerfSkin::PerfChip*>& chips() const { return m_chips; }

    QSize sizeHint() const override;
    // The chips neither wrap nor shrink, so the full row is also the minimum.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void apply(const RiRoleSheet& sheet);
    RiViewMode m_mode;
    std::function<void(RiViewMode)> m_onMode;
    // Holds until the first mode change, so the selected chip starts with direction left.
    bool m_movingForward = true;
    QList<PerfSkin::PerfChip*> m_chips;
};
