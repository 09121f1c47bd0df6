#pragma once

// An application object that writes an exception escaping an event handler or slot to the
// diagnostic crash file before the process ends. Use it in place of the base class:
//     kelvra::CrashReportingApplication<QApplication> app(argc, argv);
// together with CrashHandler::install() for exceptions outside the event loop.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "data/services/diagnostics/crash_handler.h"

namespace kelvra {

template <class Base>
class CrashReportingApplication : public Base {
public:
    using Base::Base;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return Base::notify(receiver, event);
        } catch (...) {
            // The event loop cannot carry on past an exception: record it and end here, so it
            // is written once (not again by the terminate or abort handlers).
            CrashHandler::recordCurrentExceptionAndAbort();
        }
    }
};

}  // namespace kelvra
