// The cost of one Save of the whole sheet (all four data pages): how often
// the file is rewritten and how long it takes, with nothing changed, with
// one changed field per page, and the same on a 1 MiB file. The pauses
// that the saves make between writes (real sleeps) are included.

#include "ConfigApp.h"
#include "OptionsFile.h"
#include "SettingsBlocks.h"
#include "VProperties.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>

namespace {

std::string SampleText()
{
    QFile file(QStringLiteral(VELORA_SAMPLE_OPTIONS));
    file.open(QIODevice::ReadOnly);
    return file.readAll().toStdString();
}

struct Editor {
    QTemporaryDir dir;
    std::unique_ptr<VProperties> sheet;
    int rewrites = 0;

    explicit Editor(size_t size)
    {
        std::string text = SampleText();
        for (int i = 0; text.size() < size; ++i)
            text += "[vendor_" + std::to_string(i) + "]\r\nentry=some value of another program\r\n";
        const std::string path = dir.path().toStdString() + "/options.ini";
        std::ofstream(path, std::ios::binary) << text;
        StoreHooks hooks;
        hooks.beforeRename = [this](const std::string&, const OptionsFile::NewText&) {
            ++rewrites;
            return true;
        };
        sheet = std::make_unique<VProperties>(QStringLiteral("Velora Properties"), nullptr, 0, path);
        sheet->SetStoreHooks(std::move(hooks));
        sheet->Create();
        for (int tab = 0; tab < 4; ++tab)
            sheet->SetActivePage(tab); // every page gets its window
    }

    template <class W>
    W* Control(int tab, int id)
    {
        return qobject_cast<W*>(sheet->GetPage(tab)->GetDlgItem(id));
    }

    // One field on each data page, as typing or a click would change it.
    void ChangeOneFieldPerPage(unsigned round)
    {
        const QString v = QString::number(round);
        Control<QLineEdit>(0, General::kPort)->setText(QStringLiteral("80") + v); // General: port
        Control<QLineEdit>(1, NetworkPage::kGateway)->setText(QStringLiteral("192.168.11.") + v); // Ethernet_1: gateway (static)
        Control<QAbstractButton>(2, NetworkPage::kEnable)->click(); // Ethernet_2: managed (DHCP)
        Control<QLineEdit>(3, Others::kProgram1)->setText(QStringLiteral("\\Hard Disk\\p") + v); // Others: program1
    }
};

void Run(benchmark::State& state, size_t size, bool change)
{
    Editor editor(size);
    unsigned round = 0;
    for (auto _ : state) {
        if (change) {
            state.PauseTiming();
            editor.ChangeOneFieldPerPage(++round);
            state.ResumeTiming();
        }
        editor.sheet->SaveAllPages();
    }
    state.counters["rewrites_per_save"] =
        benchmark::Counter(double(editor.rewrites) / double(state.iterations()));
}

void BM_SaveNoChange(benchmark::State& state)
{
    Run(state, 0, false);
}
void BM_SaveOneFieldPerPage(benchmark::State& state)
{
    Run(state, 0, true);
}
void BM_SaveOneFieldPerPage1MiB(benchmark::State& state)
{
    Run(state, 1024 * 1024, true);
}

BENCHMARK(BM_SaveNoChange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveOneFieldPerPage)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveOneFieldPerPage1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform's notes about hints it ignores are no result.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type >= QtCriticalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
