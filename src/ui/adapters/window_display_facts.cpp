/*
 * Finds the first proper window Qt lists and reads its scale, pixel size and refresh rate, as raw
 * facts or as tags.
 */
#include "ui/adapters/window_display_facts.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

std::optional<DisplayFacts> firstWindowDisplayFacts() {
    // A plain QCoreApplication, or none at all, has no windows to list.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return std::nullopt;
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        // Popups, tool tips and the like are not the application's window.
        if (window->type() != Qt::Window) continue;
        QScreen* screen = window->screen();
        if (!screen) return std::nullopt;
        DisplayFacts facts;
        facts.devicePixelRatio = window->devicePixelRatio();
        // The window size is in device-independent pixels: 1280x720 at a ratio of 1.5 gives
        // 1920x1080.
        facts.physicalSize = QSizeF(window->size()) * facts.devicePixelRatio;
        facts.refreshRate = screen->refreshRate();
        return facts;
    }
    return std::nullopt;
}

QVariantMap firstWindowDisplayTags() {
    const std::optional<DisplayFacts> facts = firstWindowDisplayFacts();
    return facts ? displayTagsFor(*facts) : QVariantMap();
}
