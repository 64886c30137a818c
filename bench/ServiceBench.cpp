// One-key saves through the settings service against direct ones, paired
// per round: what a member of velora-config pays for the service (a bus
// round trip, polkit's check, the service's own save) over the store's
// save of a file the user may replace. Run by scripts/bench.sh inside the
// service test's namespaces (tests/service/service-test.sh --bench), as a
// member, with the packaged file and a copy the member owns.
//
//   service_bench PACKAGED_FILE DIRECT_FILE ROUNDS

#include "OptionsFile.h"
#include "Paired.h"
#include "ServiceSaver.h"

#include <QCoreApplication>

#include <string>

#include <sys/stat.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: service_bench PACKAGED_FILE DIRECT_FILE ROUNDS\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const std::string packaged = argv[1], direct = argv[2];
    const int rounds = std::atoi(argv[3]);
    paired::Check(rounds > 0, "ROUNDS");

    ServiceSaver service;
    OptionsFile directFile(direct);
    int count = 0;
    // A value the file does not hold yet: every save replaces the file.
    auto next = [&count] { return "bench-" + std::to_string(++count); };
    auto throughService = [&] {
        OptionsFileStatus status;
        status.file = packaged;
        const std::string value = next();
        const double start = paired::NowNs();
        bool changed = false;
        const bool saved = service.SaveString({"server", "uuid", value}, changed, status);
        const double took = paired::NowNs() - start;
        paired::Check(saved, "save through the service: " + status.ErrorString());
        return took;
    };
    auto here = [&] {
        const std::string value = next();
        const double start = paired::NowNs();
        const bool saved = directFile.SaveString("server", "uuid", value.c_str());
        const double took = paired::NowNs() - start;
        paired::Check(saved, "direct save: " + directFile.ErrorString());
        return took;
    };
    // The first call starts the service (D-Bus activation): not measured.
    throughService();
    here();

    std::printf("load average: %s\n", paired::LoadAverage().c_str());
    const paired::Result result = paired::Run(rounds, throughService, here);
    struct stat st {};
    paired::Check(::stat(direct.c_str(), &st) == 0, "stat " + direct);
    paired::PrintHeader();
    paired::PrintRow("SaveString through the service (member)", "OptionsFile::SaveString here", paired::Size(st.st_size),
                     "warm", result, 0);
    std::printf("load average at the end: %s\n", paired::LoadAverage().c_str());
    return 0;
}
