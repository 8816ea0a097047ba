// The main of the benchmarks that make a Qt application: it ends the application after the last
// benchmark, while Qt's own globals are still alive. Destroyed among the exit handlers instead, the
// application runs Qt's exit routines after static destruction took what they use.
#include <QCoreApplication>

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete QCoreApplication::instance();
    return 0;
}
