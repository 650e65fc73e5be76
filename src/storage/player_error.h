#pragma once

#include <QString>

#include <stdexcept>

// A failure inside an activity (a sync run, a navigation, an update check). Carries the German
// text that the activity's log line shows (a sync run writes "SYNC-FEHLER: " + message());
// what() holds the same text in UTF-8.
class PlayerError : public std::runtime_error
{
public:
    explicit PlayerError(const QString &message)
        : std::runtime_error(message.toStdString()), _message(message)
    {
    }

    QString message() const { return _message; }

private:
    QString _message;
};

// The German text of any failure: a PlayerError's message, otherwise what() read as UTF-8.
inline QString errorText(const std::exception &e)
{
    if (const auto *error = dynamic_cast<const PlayerError *>(&e))
        return error->message();
    return QString::fromUtf8(e.what());
}
