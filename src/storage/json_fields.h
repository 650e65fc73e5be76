#pragma once

// Field readers for JSON objects read from disk or the wire: each gives a value or none, never
// throws, whatever the document holds.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace json_fields {

// A JSON scalar as text: strings as they are, numbers and booleans in their JSON form.
// None for null, a missing key, objects, arrays and a value that is not an object.
inline std::optional<QString> scalarText(const nlohmann::ordered_json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null() || it->is_structured())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get_ref<const std::string &>());
    return QString::fromStdString(it->dump());
}

} // namespace json_fields
