#include "data/models/pga_detailed/pga_details_model.h"
#include "core/json/json_read.h"
#include "core/utils/off_thread.h"

#include <QPromise>
#include <QThreadPool>
#include <qcoro/qcorofuture.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {
// The document's top-level blocks, in the order they are read (and their errors reported).
enum class Section : int {
    status,
    failureDisplay,
    failureReason,
    detectionVision,
    generalMatchInfo,
    graphInfo,
    heroSpecificInfo,
    keyItemsTiming,
    levelProgress,
    phaseWiseStats,
    roleWiseMetrics,
    sessionScreen,
    summary,
    totalHeroHealingDone,
    universalMetrics,
    aiPhaseAnalysis,
};
constexpr int kSections = int(Section::aiPhaseAnalysis) + 1;
constexpr const char* kSectionKeys[kSections] = {
    "status",           "failure_display",  "failure_reason",  "detection_vision", "general_match_info", "graph_info",
    "hero_specific_info", "key_items_timing", "level_progress", "phase_wise_stats", "role_wise_metrics", "session_screen",
    "summary",          "total_hero_healing_done", "universal_metrics", "ai_phase_analysis"};

std::optional<Section> sectionOf(std::string_view key) {
    for (int i = 0; i < kSections; ++i)
        if (key == kSectionKeys[i]) return Section(i);
    return std::nullopt;
}

// Keyed maps leave out their metadata and private ("_") entries.
bool isKeyedEntry(std::string_view key) { return key != "metadata" && !key.starts_with('_'); }

// An object of the graph block, which is filled key by key: with room for the keys it has, so its
// kept metadata is not copied as it grows.
Json emptyGraphObject() {
    Json o(Json::value_t::object);
    o.get_ref<Json::object_t&>().reserve(8);
    return o;
}

const Json& emptyDocument() {
    static const Json e = Json::object();
    return e;
}
} // namespace

QString pgaDocumentRole(const Json& document) {
    const Json& hero = jr::at(document, "hero_specific_info");
    const Json& position = jr::at(hero, "position");
    return position.is_null() ? QStringLiteral("carry") : jr::textForm(position);
}

// Reads the document's blocks into a model, one at a time: either all from a decoded document
// (fromJson), or from the text as each block ends (fromJsonText).
class PgaTextReader {
public:
    // One block read from `j`, a document holding (at least) that block. `role` matters only to the
    // phase and role blocks; `streamed` to the graph block.
    static void readSection(PGADetailsModel& m, Section s, const Json& j, const QString& role,
                            GraphSeriesSlots* streamed = nullptr) {
        switch (s) {
        case Section::status:
            // Trimmed as well as lower-cased, so "failed " from the backend is not taken for a finished analysis.
            m.m_status = jr::lenientText(j, "status").trimmed().toLower();
            break;
        case Section::failureDisplay: m.m_failureDisplay = jr::lenientText(j, "failure_display"); break;
        case Section::failureReason: m.m_failureReason = jr::lenientText(j, "failure_reason"); break;
        case Section::detectionVision: m.m_detectionVision = DetectionVision::fromJson(jr::strictObject(j, "detection_vision")); break;
        case Section::generalMatchInfo: m.m_generalMatchInfo = GeneralMatchInfo::fromJson(jr::strictObject(j, "general_match_info")); break;
        case Section::graphInfo: m.m_graphInfo = GraphInfo::fromJson(jr::strictObject(j, "graph_info"), streamed); break;
        case Section::heroSpecificInfo: m.m_heroSpecificInfo = HeroSpecificInfo::fromJson(jr::strictObject(j, "hero_specific_info")); break;
        case Section::keyItemsTiming: {
            m.m_keyItemsTiming = {};
            const Json& v = jr::at(j, "key_items_timing");
            if (!v.is_object()) break;
            for (auto it = v.begin(); it != v.end(); ++it)
                if (isKeyedEntry(it.key())) readKeyItem(m, it.key(), *it);
            break;
        }
        case Section::levelProgress: {
            m.m_levelProgress = {};
            const Json& v = jr::at(j, "level_progress");
            if (!v.is_object()) break;
            for (auto it = v.begin(); it != v.end(); ++it)
                if (isKeyedEntry(it.key())) readLevel(m, it.key(), *it);
            break;
        }
        case Section::phaseWiseStats: m.m_phaseWiseStats = PhaseWiseStatsModel::fromJson(jr::strictObject(j, "phase_wise_stats"), role); break;
        case Section::roleWiseMetrics: m.m_roleWiseMetrics = RoleWiseMetricsModel::fromJson(jr::strictObject(j, "role_wise_metrics"), role); break;
        case Section::sessionScreen: m.m_sessionScreen = SessionScreen::fromJson(jr::strictObject(j, "session_screen")); break;
        case Section::summary: m.m_summary = Summary::fromJson(jr::strictObject(j, "summary")); break;
        case Section::totalHeroHealingDone: m.m_totalHeroHealingDone = jr::strictNumber(j, "total_hero_healing_done"); break;
        case Section::universalMetrics: m.m_universalMetrics = UniversalMetrics::fromJson(jr::strictObject(j, "universal_metrics")); break;
        case Section::aiPhaseAnalysis: {
            const Json& ai = jr::at(j, "ai_phase_analysis");
            m.m_aiPhaseAnalysis = ai.is_object() ? AiPhaseAnalysisModel::fromJson(ai) : AiPhaseAnalysisModel::empty();
            break;
        }
        }
    }
    static void readKeyItem(PGADetailsModel& m, const std::string& key, const Json& v) {
        m.m_keyItemsTiming.insertOrReplace(jr::qs(key), KeyItem::fromJson(jr::asObject(v, "key_items_timing")));
    }
    static void readLevel(PGADetailsModel& m, const std::string& key, const Json& v) {
        m.m_levelProgress.insertOrReplace(jr::qs(key), jr::textForm(v));
    }

    explicit PgaTextReader(PGADetailsModel& m) : m_model(m) {
        // Room for both deferred blocks, so the second does not copy the first as the object grows.
        m_deferred.get_ref<Json::object_t&>().reserve(2);
    }

    // Decodes `text` into the model; throws what fromJson(parseJsonObject(text)) would.
    void read(const QByteArray& text);

    // The decoder's events.
    bool null() { return scalar(Json(nullptr)); }
    bool boolean(bool v) { return scalar(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return scalar(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return scalar(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return scalar(Json(v)); }
    // Texts and keys are copied, not moved: the decoder reuses its buffer for the next token, and a
    // buffer taken from it would have to grow again from nothing for every long text. A text in a
    // streamed list or in a value nothing reads is not copied at all.
    bool string(std::string& v) {
        if (!m_stack.empty()) {
            const Frame& top = m_stack.back();
            if (top.mode == Mode::skip) return true;
            if (top.mode == Mode::series) {
                seriesText(top, v);
                return true;
            }
        }
        return scalar(Json(v));
    }
    bool binary(Json::binary_t& v) { return scalar(Json(std::move(v))); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string& k) {
        m_key.assign(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        m_invalid = true;
        return false;
    }

private:
    // What an open container is read as.
    enum class Mode : std::uint8_t {
        root,        // the document
        tree,        // a value kept as decoded (into `node`)
        skip,        // a value nothing reads
        keyed,       // an item or level map: each entry read and dropped as it ends
        graph,       // the graph block: its lists streamed, the rest kept in `node`
        graphGroup,  // "raw" or "benchmarks" inside it
        series,      // one streamed list
    };
    // What ends with a container.
    enum class Done : std::uint8_t { nothing, section, entry };
    struct Frame {
        Mode mode;
        Done done = Done::nothing;
        Json* node = nullptr;        // graph, graphGroup: the object read into; tree: where it goes when built
        int group = 0;               // graphGroup, series: GraphSeriesSlots::Group
        int name = 0;                // series: GraphSeriesSlots::nameIndex
        std::size_t first = 0;       // tree: the position of its first member in `m_members`
        std::size_t slot = kNoSlot;  // tree without `node`: its own place among its parent's members
        bool object = false;         // tree: an object, not a list
    };
    static constexpr std::size_t kNoSlot = std::size_t(-1);
    // A member of a kept container still open. A container is built when it closes, from its members
    // in order: it is then sized once. Growing a JSON object member by member would copy every value
    // already in it at each growth (its keys are const, so its entries cannot be moved).
    struct Member {
        std::string key;  // unused in lists
        Json value;
    };

    bool scalar(Json&& v);
    bool open(bool object);
    bool close();
    // Where a value for the current key or element of a container in the graph block goes.
    Json& slotIn(Json& container) {
        if (container.is_object()) return container[std::move(m_key)];
        container.push_back(Json());
        return container.back();
    }
    // Opens a kept container, to be placed in `into` or (into null) as the next member of the
    // kept container on top.
    void keep(bool object, Done done, Json* into);
    void closeKept(const Frame& f);
    void beginSection(Section s);
    void endSection();
    void endEntry(const Json& v);
    void seriesElement(const Frame& f, const Json& v);
    void seriesText(const Frame& f, const std::string& v);
    // A key of the graph block (or of a group in it) about to take a new value: what was streamed
    // for that key before is forgotten, as the new value replaces the old.
    void graphKeyReplaced(Mode mode, int group);
    void seriesContainer(const Frame& f, bool object);

    PGADetailsModel& m_model;
    std::vector<Frame> m_stack;
    std::vector<Member> m_members;
    std::string m_key;
    bool m_invalid = false;
    // The root's kind when it is no object (none: an object, or nothing yet).
    std::optional<Json::value_t> m_rootKind;
    bool m_sawRoot = false;

    // The block being read: its key in a one-key document `m_holder`, so the block readers see it
    // as they do in a whole document.
    Section m_section = Section::status;
    Json m_holder;
    std::string m_entryKey;
    Json m_entry;
    GraphSeriesSlots m_series;
    bool m_graphStreamed = false;
    // The phase and role blocks wait for the hero block's role; they are read at the end.
    Json m_deferred = Json::object();
    QString m_role = QStringLiteral("carry");
    bool m_seen[kSections] = {};
    std::exception_ptr m_errors[kSections];
};

void PgaTextReader::beginSection(Section s) {
    m_section = s;
    m_seen[int(s)] = true;
    m_errors[int(s)] = nullptr;
    if (s == Section::keyItemsTiming) m_model.m_keyItemsTiming = {};
    if (s == Section::levelProgress) m_model.m_levelProgress = {};
    if (s == Section::graphInfo) {
        m_series = GraphSeriesSlots();
        m_graphStreamed = false;
    }
    m_holder = Json(Json::value_t::object);
}

void PgaTextReader::endSection() {
    const Section s = m_section;
    if (s == Section::phaseWiseStats || s == Section::roleWiseMetrics) {
        m_deferred[kSectionKeys[int(s)]] = std::move(m_holder[kSectionKeys[int(s)]]);
    } else if (s != Section::keyItemsTiming && s != Section::levelProgress) {
        try {
            readSection(m_model, s, m_holder, m_role, m_graphStreamed ? &m_series : nullptr);
        } catch (...) {
            m_errors[int(s)] = std::current_exception();
        }
        if (s == Section::heroSpecificInfo) m_role = pgaDocumentRole(m_holder);
    }
    if (s == Section::graphInfo) {
        m_series = GraphSeriesSlots();
        m_graphStreamed = false;
    }
    m_holder = Json();
}

void PgaTextReader::endEntry(const Json& v) {
    const Section s = m_section;
    if (m_errors[int(s)]) return;  // the document fails anyway
    try {
        if (s == Section::keyItemsTiming) readKeyItem(m_model, m_entryKey, v);
        else readLevel(m_model, m_entryKey, v);
    } catch (...) {
        m_errors[int(s)] = std::current_exception();
    }
}

void PgaTextReader::seriesElement(const Frame& f, const Json& v) {
    if (f.group == GraphSeriesSlots::benchmarks) {
        m_series.bench[f.name].push_back(v.is_number() || v.is_string() ? jr::parseIntOrNull(v) : std::nullopt);
        return;
    }
    GraphSeriesSlots::Values& slot = m_series.plain[f.group][f.name];
    if (slot.badKind || v.is_null()) return;  // gaps in a series are dropped
    if (!v.is_number()) {
        slot.badKind = jr::kindName(v);
        return;
    }
    slot.values.push_back(jr::parseIntLenient(v));
}

namespace {
// The integer reading of a text (jr::parseIntOrNull of the text), without a detour through QString
// for the plain digits that benchmark lists are made of.
std::optional<std::int64_t> integerOfText(const std::string& t) {
    std::size_t i = t.empty() || (t[0] != '-' && t[0] != '+') ? 0 : 1;
    const std::size_t digits = t.size() - i;
    if (digits == 0 || digits > 18) return jr::integerReading(jr::qs(t));  // 18 digits cannot overflow
    std::int64_t n = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return jr::integerReading(jr::qs(t));
        n = n * 10 + (t[i] - '0');
    }
    return t[0] == '-' ? -n : n;
}
} // namespace

void PgaTextReader::seriesText(const Frame& f, const std::string& v) {
    if (f.group == GraphSeriesSlots::benchmarks) {
        m_series.bench[f.name].push_back(integerOfText(v));
        return;
    }
    GraphSeriesSlots::Values& slot = m_series.plain[f.group][f.name];
    if (!slot.badKind) slot.badKind = "text";
}

void PgaTextReader::seriesContainer(const Frame& f, bool object) {
    if (f.group == GraphSeriesSlots::benchmarks) {
        m_series.bench[f.name].push_back(std::nullopt);
        return;
    }
    GraphSeriesSlots::Values& slot = m_series.plain[f.group][f.name];
    if (!slot.badKind) slot.badKind = object ? "object" : "list";
}

void PgaTextReader::graphKeyReplaced(Mode mode, int group) {
    auto reset = [&](int g, int n) {
        if (g == GraphSeriesSlots::benchmarks) {
            m_series.benchPresent[n] = false;
            m_series.bench[n].clear();
        } else {
            m_series.plain[g][n] = {};
        }
    };
    if (mode == Mode::graph && (m_key == "raw" || m_key == "benchmarks")) {
        const int g = m_key == "raw" ? int(GraphSeriesSlots::raw) : int(GraphSeriesSlots::benchmarks);
        for (int n = 0; n < GraphSeriesSlots::kNames; ++n) reset(g, n);
        return;
    }
    if (const int n = GraphSeriesSlots::nameIndex(m_key); n >= 0) reset(mode == Mode::graph ? int(GraphSeriesSlots::top) : group, n);
}

bool PgaTextReader::scalar(Json&& v) {
    if (m_stack.empty()) {
        // A document that is a single value.
        m_sawRoot = true;
        m_rootKind = v.type();
        return true;
    }
    Frame& top = m_stack.back();
    switch (top.mode) {
    case Mode::root:
        if (const std::optional<Section> s = sectionOf(m_key)) {
            beginSection(*s);
            if (*s == Section::keyItemsTiming || *s == Section::levelProgress) return true;  // no map: no entries
            m_holder[std::move(m_key)] = std::move(v);
            endSection();
        }
        return true;
    case Mode::tree:
        m_members.push_back({top.object ? std::move(m_key) : std::string(), std::move(v)});
        return true;
    case Mode::skip: return true;
    case Mode::keyed:
        if (!isKeyedEntry(m_key)) return true;
        m_entryKey = std::move(m_key);
        endEntry(v);
        return true;
    case Mode::graph:
    case Mode::graphGroup:
        graphKeyReplaced(top.mode, top.group);
        slotIn(*top.node) = std::move(v);
        return true;
    case Mode::series: seriesElement(top, v); return true;
    }
    return true;
}

bool PgaTextReader::open(bool object) {
    if (m_stack.empty()) {
        m_sawRoot = true;
        if (object) m_stack.push_back({Mode::root});
        else {
            m_rootKind = Json::value_t::array;
            m_stack.push_back({Mode::skip});
        }
        return true;
    }
    const Frame top = m_stack.back();
    switch (top.mode) {
    case Mode::root: {
        const std::optional<Section> s = sectionOf(m_key);
        if (!s) {
            m_stack.push_back({Mode::skip});
            return true;
        }
        beginSection(*s);
        if (*s == Section::keyItemsTiming || *s == Section::levelProgress) {
            m_stack.push_back({object ? Mode::keyed : Mode::skip, Done::section});
            return true;
        }
        Json& into = m_holder[std::move(m_key)];
        if (*s == Section::graphInfo && object) {
            into = emptyGraphObject();
            m_graphStreamed = true;
            m_stack.push_back({Mode::graph, Done::section, &into});
            return true;
        }
        keep(object, Done::section, &into);
        return true;
    }
    case Mode::tree: keep(object, Done::nothing, nullptr); return true;
    case Mode::skip: m_stack.push_back({Mode::skip}); return true;
    case Mode::keyed:
        if (!isKeyedEntry(m_key)) {
            m_stack.push_back({Mode::skip});
            return true;
        }
        m_entryKey = std::move(m_key);
        keep(object, Done::entry, &m_entry);
        return true;
    case Mode::graph:
    case Mode::graphGroup: {
        const int name = GraphSeriesSlots::nameIndex(m_key);
        const int group = top.mode == Mode::graph ? int(GraphSeriesSlots::top) : top.group;
        graphKeyReplaced(top.mode, top.group);
        if (top.mode == Mode::graph && object && (m_key == "raw" || m_key == "benchmarks")) {
            const int inner = m_key == "raw" ? int(GraphSeriesSlots::raw) : int(GraphSeriesSlots::benchmarks);
            Json& into = slotIn(*top.node);
            into = emptyGraphObject();
            m_stack.push_back({Mode::graphGroup, Done::nothing, &into, inner});
            return true;
        }
        if (name >= 0 && !object) {
            // The list itself is read value by value; the block keeps an empty one in its place.
            slotIn(*top.node) = Json::array();
            if (group == GraphSeriesSlots::benchmarks) m_series.benchPresent[name] = true;
            else m_series.plain[group][name].present = true;
            m_stack.push_back({Mode::series, Done::nothing, nullptr, group, name});
            return true;
        }
        keep(object, Done::nothing, &slotIn(*top.node));
        return true;
    }
    case Mode::series:
        seriesContainer(top, object);
        m_stack.push_back({Mode::skip});
        return true;
    }
    return true;
}

void PgaTextReader::keep(bool object, Done done, Json* into) {
    Frame f{Mode::tree, done, into};
    f.object = object;
    if (!into) {
        f.slot = m_members.size();
        m_members.push_back({m_stack.back().object ? std::move(m_key) : std::string(), Json()});
    }
    f.first = m_members.size();
    m_stack.push_back(f);
}

void PgaTextReader::closeKept(const Frame& f) {
    // Made from its kind, which skips the list constructor that Json::object() and Json::array() go through.
    Json built(f.object ? Json::value_t::object : Json::value_t::array);
    const auto members = m_members.begin() + std::ptrdiff_t(f.first);
    const std::size_t n = m_members.size() - f.first;
    if (f.object) {
        Json::object_t& o = built.get_ref<Json::object_t&>();
        o.reserve(n);
        // A repeated key keeps its first place and takes the later value, as in a decoded document.
        for (auto it = members; it != m_members.end(); ++it) o[std::move(it->key)] = std::move(it->value);
    } else {
        Json::array_t& a = built.get_ref<Json::array_t&>();
        a.reserve(n);
        for (auto it = members; it != m_members.end(); ++it) a.push_back(std::move(it->value));
    }
    m_members.erase(members, m_members.end());
    if (f.slot != kNoSlot) m_members[f.slot].value = std::move(built);
    else *f.node = std::move(built);
}

bool PgaTextReader::close() {
    const Frame f = m_stack.back();
    m_stack.pop_back();
    if (f.mode == Mode::tree) closeKept(f);
    if (f.mode == Mode::series) {
        // A list grows by doubling; the model keeps it at its length.
        if (f.group == GraphSeriesSlots::benchmarks) m_series.bench[f.name].shrink_to_fit();
        else m_series.plain[f.group][f.name].values.shrink_to_fit();
    }
    if (f.done == Done::section) endSection();
    else if (f.done == Done::entry) {
        endEntry(m_entry);
        m_entry = Json();
    }
    return true;
}

void PgaTextReader::read(const QByteArray& text) {
    // The reader would stop at a NUL and take what stands before it for the whole text.
    if (jr::holdsNulByte(text)) throw JsonSyntaxError("invalid JSON text");
    const bool ok = Json::sax_parse(text.constBegin(), text.constEnd(), this);
    if (!ok || m_invalid || !m_sawRoot) throw JsonSyntaxError("invalid JSON text");
    if (m_rootKind) throw JsonNotObjectError(*m_rootKind);
    for (int i = 0; i < kSections; ++i) {
        const Section s = Section(i);
        if (s == Section::phaseWiseStats || s == Section::roleWiseMetrics) {
            try {
                readSection(m_model, s, m_deferred, m_role);
            } catch (...) {
                m_errors[i] = std::current_exception();
            }
        } else if (!m_seen[i]) {
            readSection(m_model, s, emptyDocument(), m_role);
        }
    }
    for (const std::exception_ptr& e : m_errors)
        if (e) std::rethrow_exception(e);
}

PGADetailsModel PGADetailsModel::fromJson(const Json& j) {
    PGADetailsModel m;
    const QString role = pgaDocumentRole(j);
    for (int i = 0; i < kSections; ++i) PgaTextReader::readSection(m, Section(i), j, role);
    return m;
}

PGADetailsModel PGADetailsModel::fromJsonText(const QByteArray& text) {
    PGADetailsModel m;
    PgaTextReader reader(m);
    reader.read(text);
    return m;
}

Json PGADetailsModel::toJson() const {
    Json out = Json::object();
    out["status"] = m_status;
    out["failure_display"] = m_failureDisplay;
    out["failure_reason"] = m_failureReason;
    out["detection_vision"] = m_detectionVision.toJson();
    out["general_match_info"] = m_generalMatchInfo.toJson();
    out["graph_info"] = m_graphInfo.toJson();
    out["hero_specific_info"] = m_heroSpecificInfo.toJson();
    out["key_items_timing"] = pga::mapJson(m_keyItemsTiming);
    out["level_progress"] = pga::mapJson(m_levelProgress);
    out["phase_wise_stats"] = m_phaseWiseStats.toJson();
    out["role_wise_metrics"] = m_roleWiseMetrics.toJson();
    out["session_screen"] = m_sessionScreen.toJson();
    out["summary"] = m_summary.toJson();
    out["total_hero_healing_done"] = m_totalHeroHealingDone;
    out["universal_metrics"] = m_universalMetrics.toJson();
    out["ai_phase_analysis"] = m_aiPhaseAnalysis.toJson();
    return out;
}

PGADetailsModel parsePGADetailsForCompute(const Json& document) { return PGADetailsModel::fromJson(document); }

QFuture<PGADetailsModel> startPGADetailsParse(Json document) {
    auto promise = std::make_shared<QPromise<PGADetailsModel>>();
    QFuture<PGADetailsModel> future = promise->future();
    promise->start();
    off_thread::start(off_thread::workers(), [promise, document = std::move(document)]() {
        // The error is handed to the awaiting caller, never across the event loop.
        try {
            promise->addResult(parsePGADetailsForCompute(document));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

namespace {
// The model the worker made, moved out of the future: awaiting the future itself would hand out a
// copy of it, and a large analysis would be held twice.
QCoro::Task<PGADetailsModel> takeWhenDone(QFuture<PGADetailsModel> future) {
    co_await QFuture<void>(future);  // rethrows the worker's error
    co_return future.takeResult();
}
} // namespace

QCoro::Task<PGADetailsModel> parsePGADetailsInBackground(Json document) {
    co_return co_await takeWhenDone(startPGADetailsParse(std::move(document)));
}

QCoro::Task<PGADetailsModel> parsePGADetailsTextInBackground(QByteArray text) {
    auto promise = std::make_shared<QPromise<PGADetailsModel>>();
    QFuture<PGADetailsModel> future = promise->future();
    promise->start();
    off_thread::start(off_thread::workers(), [promise, text = std::move(text)]() {
        try {
            promise->addResult(PGADetailsModel::fromJsonText(text));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    co_return co_await takeWhenDone(std::move(future));
}
