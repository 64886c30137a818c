// One-key saves through the settings service against direct ones, paired
// per round: what a member of velora-config pays for the service (a bus
// round trip, polkit's check, the service's own save) over the store's
// save of a file the user may replace. Run by scripts/bench.sh inside the
// service test's namespaces (tests/service/service-test.sh --bench), as a
// member, with the packaged file and a copy the member owns.
// Beside it the floor of such a save: the member's own bus call to polkit's
// CheckAuthorization for the save's action (a bus round trip and polkit's
// check, with the rules file) plus its direct save, each round; the goal is
// the service within 0.3 ms of that floor.
//
//   service_bench PACKAGED_FILE DIRECT_FILE ROUNDS

#include "OptionsFile.h"
#include "Paired.h"
#include "PolkitTypes.h"
#include "ServiceNames.h"
#include "ServiceSaver.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// What the service asks polkit before a save, asked by the caller itself;
// the answer must be yes, as it is for the service's caller.
double TimePolkitCheck()
{
    const QDBusMessage check =
        PolkitCheck(QDBusConnection::systemBus().baseService(), QLatin1String(service::kSaveAction), 0);
    const double start = paired::NowNs();
    const QDBusMessage reply = QDBusConnection::systemBus().call(check);
    const double took = paired::NowNs() - start;
    const QDBusReply<PolkitResult> answer(reply);
    if (!answer.isValid()) {
        std::fprintf(stderr, "bench: polkit's CheckAuthorization failed: %s\n", qPrintable(answer.error().message()));
        std::exit(1);
    }
    paired::Check(answer.value().authorized, "polkit's yes to the member's own save check");
    return took;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: service_bench PACKAGED_FILE DIRECT_FILE ROUNDS\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    RegisterPolkitTypes();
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
    TimePolkitCheck();

    std::printf("load average: %s\n", paired::LoadAverage().c_str());
    // Each round: the three in an order drawn at random.
    paired::Result result, floor;
    std::vector<double> excess;
    for (int round = 0; round < rounds; ++round) {
        std::vector<int> order = {0, 1, 2};
        std::shuffle(order.begin(), order.end(), paired::Order());
        double ns[3] = {};
        for (const int which : order)
            ns[which] = which == 0 ? throughService() : which == 1 ? here() : TimePolkitCheck();
        result.a.push_back(ns[0]);
        result.b.push_back(ns[1]);
        result.ratio.push_back(ns[0] / ns[1]);
        floor.a.push_back(ns[0]);
        floor.b.push_back(ns[1] + ns[2]);
        floor.ratio.push_back(ns[0] / (ns[1] + ns[2]));
        excess.push_back(ns[0] - ns[1] - ns[2]);
    }
    struct stat st {};
    paired::Check(::stat(direct.c_str(), &st) == 0, "stat " + direct);
    paired::PrintHeader();
    paired::PrintRow("SaveString through the service (member)", "OptionsFile::SaveString here", paired::Size(st.st_size),
                     "warm", result, 0);
    paired::PrintRow("SaveString through the service (member)", "polkit check by the member + its direct save",
                     paired::Size(st.st_size), "warm", floor, 0);
    const paired::Spread over = paired::SpreadOf(excess);
    std::printf("\nthe service over that floor, per round: median %s [%s, %s]; goal <= 0.3 ms: %s\n",
                paired::Time(over.median).c_str(), paired::Time(over.q1).c_str(), paired::Time(over.q3).c_str(),
                over.median <= 0.3e6 ? "met" : "not met");
    std::printf("load average at the end: %s\n", paired::LoadAverage().c_str());
    return 0;
}
