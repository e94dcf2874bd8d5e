#include "app/application.h"

int main(int argc, char *argv[])
{
    return horavox::app::run(argc, argv);
}
