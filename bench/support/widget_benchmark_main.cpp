// Runs the benchmarks of widgets inside one QApplication on the offscreen platform, with the activity
// line's pulse off (it would add frames of its own to what is measured).
#include <QApplication>

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("MALTROVE_REDUCE_MOTION", "1");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
