#pragma once
// Per-role global hotkeys (role keys "1" to "5"): the stored form, the coach's "/hotkey_config"
// body and what the hotkey service registers are one and the same document.
#include "core/json/model_support.h"

#include <QHashFunctions>

class SingleHotkey {
public:
    SingleHotkey() = default;
    SingleHotkey(QStringList modifiers, QString key) : m_modifiers(std::move(modifiers)), m_key(std::move(key)) {}
    // Throws JsonTypeError when "key" holds anything but a text.
    static SingleHotkey fromJson(const Json& j);
    Json toJson() const;

    // Same key and the same set of modifiers: order and repeats do not matter.
    bool operator==(const SingleHotkey& other) const;
    bool operator!=(const SingleHotkey& other) const { return !(*this == other); }

    VX_FIELD(QStringList, modifiers)
    VX_FIELD(QString, key)
};
size_t qHash(const SingleHotkey& hotkey, size_t seed = 0) noexcept;

using HotkeyMap = OrderedMap<SingleHotkey>;

class HotkeyBindingModel {
public:
    HotkeyBindingModel() = default;
    explicit HotkeyBindingModel(HotkeyMap bindings) : m_bindings(std::move(bindings)) {}
    static HotkeyBindingModel fromJson(const Json& j);
    Json toJson() const;
    static HotkeyBindingModel defaults(); // Ctrl+Shift+1 ... Ctrl+Shift+5
    // A copy with the role's entry set: replaced in place when present, appended when new.
    HotkeyBindingModel withBinding(const QString& roleKey, const SingleHotkey& hotkey) const;

    bool operator==(const HotkeyBindingModel& other) const;
    bool operator!=(const HotkeyBindingModel& other) const { return !(*this == other); }

    VX_FIELD(HotkeyMap, bindings)
};
size_t qHash(const HotkeyBindingModel& model, size_t seed = 0) noexcept;

// One of the game's own key bindings, as the coach reports them.
class DotaBinding {
public:
    // Throws JsonTypeError when any of the three keys holds anything but a text.
    static DotaBinding fromJson(const Json& j);
    // Whether pressing `hotkey` would also trigger this binding in the game.
    bool collidesWith(const SingleHotkey& hotkey) const;

    VX_FIELD(QString, action)
    VX_FIELD(QString, key)
    VX_FIELD(std::optional<QString>, modifier) // several are joined by ","
};
