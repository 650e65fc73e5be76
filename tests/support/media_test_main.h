#pragma once

// The main of a view test that draws video or web spots: the engines behind them take their
// process settings before the application exists, then it runs like QTEST_MAIN.

#include "stage/media_engines.h"

#include <QGuiApplication>
#include <QTest>

#define QIRO_MEDIA_TEST_MAIN(TestClass)                                                                               \
    int main(int argc, char **argv)                                                                                   \
    {                                                                                                                 \
        stage::prepareMediaEngines();                                                                                 \
        QGuiApplication app(argc, argv);                                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                      \
        TestClass test;                                                                                               \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                    \
        return QTest::qExec(&test, argc, argv);                                                                       \
    }
