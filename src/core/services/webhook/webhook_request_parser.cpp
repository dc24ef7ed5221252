#include "core/services/webhook/webhook_request_parser.h"

#include <array>
#include <cstring>
#include <string_view>

namespace {
WebhookRequestParser* self(http_parser* p) { return static_cast<WebhookRequestParser*>(p->data); }

// Empties a buffer that is filled again for the next piece. Resizing an array that holds nothing
// would allocate a fresh empty one, so that is left alone.
void emptyKeepingRoom(QByteArray& bytes) {
    if (!bytes.isEmpty()) bytes.resize(0);
}

// The separators a token may hold besides letters and digits.
constexpr bool isTokenChar(unsigned char u) {
    if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z')) return true;
    for (const char c : std::string_view("!#$%&'*+-.^_`|~"))
        if (u == static_cast<unsigned char>(c)) return true;
    return false;
}

constexpr std::array<bool, 256> kTokenChars = [] {
    std::array<bool, 256> table{};
    for (int u = 0; u < 256; ++u) table[size_t(u)] = isTokenChar(static_cast<unsigned char>(u));
    return table;
}();

// A field name is a token: no white space, no separators. "Content-Length : 10" is not a name that
// two readers agree on, so it is refused rather than trimmed.
bool isTokenName(const QByteArray& name) {
    if (name.isEmpty()) return false;
    for (const char c : name)
        if (!kTokenChars[static_cast<unsigned char>(c)]) return false;
    return true;
}

// Latin-1 bytes as text, into a text that keeps its room (a fresh one only if it is shared).
void assignLatin1(QString& out, QByteArrayView bytes) {
    out.resize(bytes.size());
    QChar* d = out.data();
    for (const char c : bytes) *d++ = QChar(static_cast<unsigned char>(c));
}

bool isPlainDecimal(const QByteArray& value) {
    if (value.isEmpty() || value.size() > 18) return false; // 18 digits cannot overflow 64 bits
    for (const char c : value)
        if (c < '0' || c > '9') return false;
    return true;
}

// Whether the head frames its body in only one way: one Host, at most one Content-Length that is a
// plain decimal number, at most one Transfer-Encoding that is exactly "chunked", never both.
bool hasUnambiguousFraming(const WebhookRequest& r) {
    int hosts = 0, lengths = 0, encodings = 0;
    for (const auto& [name, value] : r.headers) {
        if (!isTokenName(name)) return false;
        if (name == "host") {
            ++hosts;
        } else if (name == "content-length") {
            ++lengths;
            if (!isPlainDecimal(value)) return false;
        } else if (name == "transfer-encoding") {
            ++encodings;
            if (value.toLower() != "chunked") return false;
        }
    }
    return hosts <= 1 && lengths <= 1 && encodings <= 1 && !(lengths && encodings);
}
} // namespace

WebhookRequestParser::WebhookRequestParser(qsizetype maxHeaderBytes, qsizetype maxBodyBytes)
    : m_maxHeaderBytes(maxHeaderBytes), m_maxBodyBytes(maxBodyBytes) {
    http_parser_settings_init(&m_settings);
    m_settings.on_message_begin = &cbMessageBegin;
    m_settings.on_url = &cbUrl;
    m_settings.on_header_field = &cbHeaderField;
    m_settings.on_header_value = &cbHeaderValue;
    m_settings.on_headers_complete = &cbHeadersComplete;
    m_settings.on_body = &cbBody;
    m_settings.on_message_complete = &cbMessageComplete;
    http_parser_init(&m_parser, HTTP_REQUEST);
    m_parser.data = this;
}

void WebhookRequestParser::reset() {
    if (m_state == State::complete && HTTP_PARSER_ERRNO(&m_parser) == HPE_PAUSED) {
        http_parser_pause(&m_parser, 0);
    } else {
        http_parser_init(&m_parser, HTTP_REQUEST);
        m_parser.data = this;
    }
    m_state = State::head;
    m_failure = Failure::none;
    m_started = false;
    m_headerBytes = 0;
    emptyKeepingRoom(m_url);
    emptyKeepingRoom(m_field);
    emptyKeepingRoom(m_value);
    m_fieldPending = QByteArrayView();
    m_valuePending = QByteArrayView();
    m_lastWasValue = false;
    recycleRequest();
    emptyKeepingRoom(m_body);
}

// The arrays of the request just read are emptied for the next one rather than freed, so a
// kept-alive connection reads request after request without allocating. One still shared (a copy
// of the request was kept) is copied on its next write, as any shared array is.
void WebhookRequestParser::recycleRequest() {
    QList<QPair<QByteArray, QByteArray>> headers = std::move(m_request.headers);
    for (auto& pair : headers)
        if (m_spareHeaders.size() < size_t(kMaxHeaderCount)) m_spareHeaders.push_back(std::move(pair));
    headers.clear();
    QByteArray target = std::move(m_request.target);
    m_sparePath = std::move(m_request.path);
    m_request = WebhookRequest();
    m_request.headers = std::move(headers);
    if (m_url.capacity() == 0) m_url = std::move(target);
    emptyKeepingRoom(m_url);
}

qsizetype WebhookRequestParser::feed(const char* data, qsizetype len) {
    if (m_state == State::complete || m_state == State::stopped || m_state == State::failed) return 0;
    if (len <= 0) return 0;
    const size_t used = http_parser_execute(&m_parser, &m_settings, data, size_t(len));
    // A piece still pending points into `data`, which the caller reuses once this returns.
    keepPending(m_field, m_fieldPending);
    keepPending(m_value, m_valuePending);
    const auto err = HTTP_PARSER_ERRNO(&m_parser);
    if (m_state == State::complete || m_state == State::stopped || m_state == State::failed) return qsizetype(used);
    if (err != HPE_OK) {
        m_state = State::failed;
        if (m_failure == Failure::none)
            m_failure = err == HPE_HEADER_OVERFLOW ? Failure::headerTooLarge : Failure::malformed;
        return qsizetype(used);
    }
    if (m_parser.upgrade) {
        // Protocol switches are not served; the head was handled, nothing more is read.
        m_state = State::failed;
        m_failure = Failure::malformed;
    }
    return qsizetype(used);
}

bool WebhookRequestParser::countHeaderBytes(size_t len) {
    m_headerBytes += qsizetype(len);
    if (m_headerBytes > m_maxHeaderBytes) {
        m_failure = Failure::headerTooLarge;
        m_state = State::failed;
        return false;
    }
    return true;
}

// A field name or value arrives in one piece when the head came in one read, as it nearly always
// does: that piece is only pointed at until the pair is stored. A second piece, or the end of the
// bytes fed, copies what is pending into `owned` first.
void WebhookRequestParser::appendPiece(QByteArray& owned, QByteArrayView& pending, const char* at, size_t len) {
    if (owned.isEmpty() && pending.isEmpty()) {
        pending = QByteArrayView(at, qsizetype(len));
        return;
    }
    keepPending(owned, pending);
    owned.append(at, qsizetype(len));
}

void WebhookRequestParser::keepPending(QByteArray& owned, QByteArrayView& pending) {
    if (pending.isEmpty()) return;
    owned.append(pending);
    pending = QByteArrayView();
}

void WebhookRequestParser::finishHeaderPair() {
    const QByteArrayView field = m_fieldPending.isEmpty() ? QByteArrayView(m_field) : m_fieldPending;
    const QByteArrayView rawValue = m_valuePending.isEmpty() ? QByteArrayView(m_value) : m_valuePending;
    if (field.isEmpty() && rawValue.isEmpty()) return;
    // Each stored name and value is one exact copy, the name lowered as it is copied (names are
    // ASCII tokens, and only ASCII letters are lowered); the pieces keep their room for the next pair.
    QPair<QByteArray, QByteArray> pair;
    if (!m_spareHeaders.empty()) {
        pair = std::move(m_spareHeaders.back());
        m_spareHeaders.pop_back();
    }
    pair.first.resize(field.size());
    char* out = pair.first.data();
    for (const char c : field) *out++ = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    const QByteArrayView value = rawValue.trimmed();
    pair.second.resize(value.size());
    if (!value.isEmpty()) std::memcpy(pair.second.data(), value.data(), size_t(value.size()));
    m_request.headers.append(std::move(pair));
    emptyKeepingRoom(m_field);
    emptyKeepingRoom(m_value);
    m_fieldPending = QByteArrayView();
    m_valuePending = QByteArrayView();
}

int WebhookRequestParser::cbMessageBegin(http_parser* p) {
    self(p)->m_started = true;
    // Room for a usual head's fields at once, rather than growing field by field.
    self(p)->m_request.headers.reserve(8);
    return 0;
}

int WebhookRequestParser::cbUrl(http_parser* p, const char* at, size_t len) {
    auto* s = self(p);
    s->m_started = true;
    if (!s->countHeaderBytes(len)) return 1;
    s->m_url.append(at, qsizetype(len));
    return 0;
}

int WebhookRequestParser::cbHeaderField(http_parser* p, const char* at, size_t len) {
    auto* s = self(p);
    if (!s->countHeaderBytes(len)) return 1;
    if (s->m_lastWasValue) {
        s->finishHeaderPair();
        if (s->m_request.headers.size() >= kMaxHeaderCount) {
            s->m_failure = Failure::headerTooLarge;
            s->m_state = State::failed;
            return 1;
        }
    }
    s->m_lastWasValue = false;
    s->appendPiece(s->m_field, s->m_fieldPending, at, len);
    return 0;
}

int WebhookRequestParser::cbHeaderValue(http_parser* p, const char* at, size_t len) {
    auto* s = self(p);
    if (!s->countHeaderBytes(len)) return 1;
    s->m_lastWasValue = true;
    s->appendPiece(s->m_value, s->m_valuePending, at, len);
    return 0;
}

int WebhookRequestParser::cbHeadersComplete(http_parser* p) {
    auto* s = self(p);
    if (s->m_lastWasValue || !s->m_field.isEmpty() || !s->m_fieldPending.isEmpty()) s->finishHeaderPair();
    if (s->m_request.headers.size() > kMaxHeaderCount) {
        s->m_failure = Failure::headerTooLarge;
        s->m_state = State::failed;
        return -1;
    }
    WebhookRequest& r = s->m_request;
    // Refused before the body is framed, so nothing hidden in it is ever read as a request.
    if (!hasUnambiguousFraming(r)) {
        s->m_failure = Failure::malformed;
        s->m_state = State::failed;
        return -1;
    }
    // The parser's method names are static strings: shared, not copied.
    const char* method = http_method_str(static_cast<http_method>(p->method));
    r.method = QByteArray::fromRawData(method, qsizetype(std::strlen(method)));
    http_parser_url u;
    http_parser_url_init(&u);
    const bool isConnect = p->method == HTTP_CONNECT;
    if (http_parser_parse_url(s->m_url.constData(), size_t(s->m_url.size()), isConnect ? 1 : 0, &u) == 0) {
        if (u.field_set & (1 << UF_PATH)) {
            assignLatin1(s->m_sparePath, QByteArrayView(s->m_url).sliced(u.field_data[UF_PATH].off, u.field_data[UF_PATH].len));
            r.path = std::move(s->m_sparePath);
        }
        if (u.field_set & (1 << UF_HOST))
            r.urlHost = QString::fromLatin1(QByteArrayView(s->m_url).sliced(u.field_data[UF_HOST].off, u.field_data[UF_HOST].len));
    } else {
        assignLatin1(s->m_sparePath, s->m_url);
        r.path = std::move(s->m_sparePath);
    }
    // Handed over, not shared: a shared buffer would be copied when it is emptied for the next request.
    r.target = std::move(s->m_url);
    if (p->flags & F_CONTENTLENGTH) r.declaredLength = p->content_length;
    r.chunked = (p->flags & F_CHUNKED) != 0 || r.hasHeader("transfer-encoding");
    r.keepAlive = http_should_keep_alive(p) != 0 && !p->upgrade;
    // An HTTP/1.0 client cannot take an interim answer, so its expectation is ignored.
    if (p->http_major > 1 || (p->http_major == 1 && p->http_minor >= 1))
        if (const std::optional<QByteArray> expect = r.header("expect"))
            r.expectsContinue = expect->compare("100-continue", Qt::CaseInsensitive) == 0;
    s->m_state = State::body;
    if (s->onHead && !s->onHead(r)) {
        s->m_state = State::stopped;
        http_parser_pause(p, 1);
    }
    return 0;
}

int WebhookRequestParser::cbBody(http_parser* p, const char* at, size_t len) {
    auto* s = self(p);
    if (s->m_body.size() + qsizetype(len) > s->m_maxBodyBytes) {
        s->m_failure = Failure::bodyTooLarge;
        s->m_state = State::failed;
        return 1;
    }
    s->m_body.append(at, qsizetype(len));
    return 0;
}

int WebhookRequestParser::cbMessageComplete(http_parser* p) {
    auto* s = self(p);
    s->m_state = State::complete;
    http_parser_pause(p, 1);
    return 0;
}
