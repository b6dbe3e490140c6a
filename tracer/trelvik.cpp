#include "tracer/trc_main.h"

int main(int argc, char **argv)
{
    return trc_main(argc, argv);
}
