// The least a Qt Core program does: its application object, one line, exit. The yardstick for
// the command-line upgrader's start-up.

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    const QCoreApplication application(argc, argv);
    std::puts(qVersion());
    return 0;
}
