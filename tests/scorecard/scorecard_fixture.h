#pragma once
// The role fixtures of the analysis, edited per test, and a host window that lays a widget out at
// a width so geometry can be read back in layout pixels.
#include "core/json/json_read.h"
#include "data/models/pga_detailed/pga_details_model.h"
#include "ui/theme/ui_scale.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFile>
#include <QWidget>
#include <algorithm>
#include <map>
#include <memory>

inline Json scFixture(const char* role) {
    QFile f(QStringLiteral(VEXARIN_FIXTURES_DIR "/pga/analysis_%1.json").arg(QLatin1String(role)));
    return f.open(QIODevice::ReadOnly) ? jr::parseJsonObject(f.readAll()) : Json::object();
}

inline PGADetailsModel scModel(const char* role) { return PGADetailsModel::fromJson(scFixture(role)); }

// A top-level window `width` wide holding content at its full width and natural height.
struct ScHost {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QWidget* content;
    ScHost(QWidget* c, int width) : content(c) {
        auto* l = new QVBoxLayout(window.get());
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(c, 0, Qt::AlignTop);
        l->addStretch(1);
        window->resize(width, 900);
        window->show();
        QApplication::processEvents();
        const int h = c->hasHeightForWidth() ? c->heightForWidth(width) : c->sizeHint().height();
        window->resize(width, std::max(900, h + 10));
        QApplication::processEvents();
    }
    double zoom() const { return UiMetrics::of(content).zoom; }
    // The widget's rectangle in the content's coordinates.
    QRect rectOf(const QWidget* w) const { return QRect(w->mapTo(content, QPoint(0, 0)), w->size()); }
    // How many widgets stand on each distinct top edge, top to bottom.
    template <class T>
    std::vector<int> rowsOf(const QList<T*>& widgets) const {
        std::map<int, int> rows;
        for (const T* w : widgets)
            if (w->isVisibleTo(content)) ++rows[rectOf(w).top()];
        std::vector<int> out;
        for (const auto& [y, n] : rows) out.push_back(n);
        return out;
    }
};
