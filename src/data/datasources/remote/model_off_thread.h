#pragma once
// A large JSON answer read into its model on a worker: the request asks the client to keep the body's
// text ("keep_json_text"), and decoding it and building the model happen off the UI thread. What the
// text turns out to be fails as a decoded body would have: no JSON at all is the client's failure for
// such a body; a null body is no model; a value of the wrong shape throws from the model's reader.
#include "core/errors/http_client_error.h"
#include "core/json/json_read.h"
#include "core/utils/off_thread.h"

#include <QCoroTask>
#include <optional>

namespace model_off_thread {

// The request option that leaves a JSON body undecoded for readResponse().
inline void keepText(QVariantMap& extras) { extras.insert(QStringLiteral("keep_json_text"), true); }

// The model of `response`, or none for a null or empty body. `request` names the call in the
// failure for a body that is no JSON.
template <class Model>
QCoro::Task<std::optional<Model>> readResponse(HttpResponse response, HttpRequest request) {
    if (!response.jsonTextKept) {
        if (response.data.is_null()) co_return std::nullopt;
        co_return Model::fromJson(jr::asObject(response.data));
    }
    std::optional<QString> notJson;
    // Named, not a temporary of the awaited call: it lives in this frame across the wait.
    auto read = [text = response.rawBody]() -> std::optional<Model> {
        const Json body = jr::parseJsonText(text);
        if (body.is_null()) return std::nullopt;
        return Model::fromJson(jr::asObject(body));
    };
    try {
        std::optional<Model> model = co_await off_thread::run(std::move(read));
        co_return model;
    } catch (const JsonSyntaxError& e) {
        notJson = QString::fromUtf8(e.what());
    }
    throw HttpClientError::bodyNotJson(std::move(request), std::move(response), *notJson);
}

} // namespace model_off_thread
