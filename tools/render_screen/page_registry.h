#pragma once
// Named pages that render_screen can draw. A page file in this directory registers itself:
//
//   static RenderPageRegistrar reg("style-gallery", "Text styles, colours and shapes",
//                                  [] { return new StyleGalleryPage; });
//
// The factory builds the page from fixture state only (no network, no storage).
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

struct RenderPage {
    QString name;
    QString description;
    std::function<QWidget*()> make;
};

std::vector<RenderPage>& renderPages();

struct RenderPageRegistrar {
    RenderPageRegistrar(const char* name, const char* description, std::function<QWidget*()> make) {
        renderPages().push_back({QString::fromUtf8(name), QString::fromUtf8(description), std::move(make)});
    }
};
