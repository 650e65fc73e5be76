#pragma once

#include <QApplication>

// The application object. Every event the program handles passes through notify(); an error
// that escapes a handler, a timer, a network callback or a coroutine resumed from one ends
// here, is traced as "Unhandled: …" and the program keeps running.
class PlayerApplication : public QApplication
{
    Q_OBJECT
public:
    PlayerApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
