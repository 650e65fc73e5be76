#pragma once

// Field readers for JSON objects read from disk or the wire: each gives a value or none, never
// throws, whatever the document holds.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace json_fields {

// A JSON scalar value as text: strings as they are, numbers and booleans in their JSON form.
// None for null, objects and arrays.
inline std::optional<QString> scalarText(const nlohmann::ordered_json &value)
{
    if (value.is_null() || value.is_structured())
        return std::nullopt;
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string &>());
    return QString::fromStdString(value.dump());
}

// The value under `key` as scalarText. None also for a missing key and a value that is not an
// object.
inline std::optional<QString> scalarText(const nlohmann::ordered_json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    return scalarText(*it);
}

// The value under `key` as text: strings as they are, anything else in its compact JSON form
// (invalid UTF-8 replaced). None for null, a missing key and a value that is not an object.
inline std::optional<QString> valueText(const nlohmann::ordered_json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return QString::fromStdString(it->get_ref<const std::string &>());
    return QString::fromStdString(it->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// A value as display text: strings as they are, integers and other numbers in Qt's number form,
// booleans as "true"/"false"; "" for null, a missing key, objects, arrays and a value that is not
// an object.
inline QString displayText(const nlohmann::ordered_json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer())
        return QString::number(it->get<qint64>());
    if (it->is_number())
        return QString::number(it->get<double>());
    if (it->is_boolean())
        return it->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

} // namespace json_fields
