#include "app/application.h"

#include <QApplication>

namespace horavox::app {
int run(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return app.exec();
}
}
