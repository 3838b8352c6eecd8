// The anchor of bench/start.sh: a program that starts Qt Core and ends.
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return 0;
}
