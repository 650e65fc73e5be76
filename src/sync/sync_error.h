#pragma once

#include <QString>

#include <stdexcept>

// A failure inside a sync activity. Carries the German text that ends up in the sync log
// ("SYNC-FEHLER: " + message()); what() holds the same text in UTF-8.
class SyncError : public std::runtime_error
{
public:
    explicit SyncError(const QString &message)
        : std::runtime_error(message.toStdString()), _message(message)
    {
    }

    QString message() const { return _message; }

private:
    QString _message;
};

// The German text of any failure: a SyncError's message, otherwise what() read as UTF-8.
inline QString errorText(const std::exception &e)
{
    if (const auto *syncError = dynamic_cast<const SyncError *>(&e))
        return syncError->message();
    return QString::fromUtf8(e.what());
}
