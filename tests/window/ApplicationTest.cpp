/*
 * Checks that an exception thrown inside a Qt timer callback reaches the application's report
 * callback as its message text, while the event loop goes on.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "window/Application.h"

namespace {

// One application object per process: this test has its own executable.
TEST(TApplicationTest, EscapedExceptionIsReportedAndTheMessageLoopGoesOn) {
    int argc = 1;
    char name[] = "application_test";
    char* argv[] = {name, nullptr};
    QStringList reports;
    window::TApplication application(argc, argv, [&](const QString& message) { reports << message; });
    EXPECT_EQ(QApplication::applicationName(), "TQL-772 MODEM FIRMWARE UPGRADER");

    QTimer::singleShot(0, [] { throw std::runtime_error("Port gone"); });
    bool later = false;
    // Due 20 ms after the throwing zero-delay timer, so it sets the flag only if the loop outlived
    // the exception.
    QTimer::singleShot(20, [&] { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }, 5000));
    EXPECT_EQ(reports, QStringList{"Port gone"});
}

}  // namespace
