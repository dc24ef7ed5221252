/*
 * Converts the role hotkeys and the game's own bindings between JSON and value objects, and
 * decides when two of them count as the same. Reading lower-cases keys and modifiers, so the exact
 * comparisons in the equality operators work on values that came from JSON. Modifiers compare as
 * sets and role maps by lookup, and the hash functions ignore order in the same way. The collision
 * test normalises both sides itself, so it also accepts hotkeys built in code.
 */
#include "core/services/hotkeys/hotkey_binding_model.h"
#include "core/json/json_read.h"

#include <QSet>

namespace {
QSet<QString> lowerSet(const QStringList& names) {
    QSet<QString> out;
    for (const QString& n : names) out.insert(n.trimmed().toLower());
    return out;
}
const char* const kRoleKeys[] = {"1", "2", "3", "4", "5"};
} // namespace

SingleHotkey SingleHotkey::fromJson(const Json& j) {
    SingleHotkey h;
    const Json& mods = jr::at(j, "modifiers");
    if (mods.is_array())
        for (const Json& m : mods) h.m_modifiers.append(jr::textForm(m).toLower());
    h.m_key = jr::strictText(j, "key").toLower();
    return h;
}

Json SingleHotkey::toJson() const { return Json{{"modifiers", jr::fromStringList(m_modifiers)}, {"key", m_key}}; }

// Case counts here: the constructor stores its texts as given, so "Ctrl" built in code differs
// from "ctrl" read by fromJson.
bool SingleHotkey::operator==(const SingleHotkey& other) const {
    return m_key == other.m_key && QSet<QString>(m_modifiers.begin(), m_modifiers.end())
                                       == QSet<QString>(other.m_modifiers.begin(), other.m_modifiers.end());
}

size_t qHash(const SingleHotkey& hotkey, size_t seed) noexcept {
    // Order-blind over the distinct modifiers, to agree with operator==.
    const QStringList& mods = hotkey.modifiers();
    return qHash(hotkey.key(), seed) ^ qHash(QSet<QString>(mods.begin(), mods.end()), seed);
}

HotkeyBindingModel HotkeyBindingModel::fromJson(const Json& j) {
    HotkeyBindingModel m;
    const Json& all = jr::at(j, "hotkey_bindings");
    // A missing or malformed table gives an empty model, not the defaults; a caller that wants
    // those must ask for them.
    if (!all.is_object()) return m;
    // Walking the fixed keys drops entries under other names and puts the roles in the order 1 to
    // 5, whatever the document's order.
    for (const char* role : kRoleKeys) {
        const Json& v = jr::at(all, role);
        if (v.is_object()) m.m_bindings.insert(QLatin1String(role), SingleHotkey::fromJson(v));
    }
    return m;
}

Json HotkeyBindingModel::toJson() const {
    Json all = Json::object();
    for (const auto& [role, hotkey] : m_bindings) all[jr::ss(role)] = hotkey.toJson();
    return Json{{"hotkey_bindings", all}};
}

HotkeyBindingModel HotkeyBindingModel::defaults() {
    HotkeyMap map;
    for (const char* role : kRoleKeys)
        map.insert(QLatin1String(role), SingleHotkey({QStringLiteral("ctrl"), QStringLiteral("shift")}, QLatin1String(role)));
    return HotkeyBindingModel(std::move(map));
}

HotkeyBindingModel HotkeyBindingModel::withBinding(const QString& roleKey, const SingleHotkey& hotkey) const {
    HotkeyMap map = m_bindings;
    map.insert(roleKey, hotkey);
    return HotkeyBindingModel(std::move(map));
}

bool HotkeyBindingModel::operator==(const HotkeyBindingModel& other) const {
    if (m_bindings.size() != other.m_bindings.size()) return false;
    for (const auto& [role, hotkey] : m_bindings) {
        const SingleHotkey* theirs = other.m_bindings.find(role);
        if (!theirs || !(*theirs == hotkey)) return false;
    }
    return true;
}

size_t qHash(const HotkeyBindingModel& model, size_t seed) noexcept {
    size_t h = 0;
    // Adding the entries keeps the hash independent of map order, which operator== ignores too.
    for (const auto& [role, hotkey] : model.bindings()) h += qHash(role, seed) ^ (qHash(hotkey, seed) * 31u);
    return h;
}

DotaBinding DotaBinding::fromJson(const Json& j) {
    DotaBinding b;
    b.m_action = jr::strictText(j, "action");
    b.m_key = jr::strictText(j, "key").toLower();
    if (auto m = jr::strictTextOrNull(j, "modifier")) b.m_modifier = m->toLower();
    return b;
}

bool DotaBinding::collidesWith(const SingleHotkey& hotkey) const {
    QStringList mine;
    // "ctrl, shift" splits into "ctrl" and " shift", and lowerSet trims the blank. No modifier, or
    // only commas, leaves an empty set, which matches only a hotkey without modifiers.
    if (m_modifier)
        for (const QString& part : m_modifier->split(QLatin1Char(',')))
            if (!part.trimmed().isEmpty()) mine.append(part);
    return m_key.toLower() == hotkey.key().toLower() && lowerSet(mine) == lowerSet(hotkey.modifiers());
}
