// FTP throughput on loopback: Tessary's download and upload of a 100 MB file
// against curl moving the same file to and from the same pyftpdlib server in
// the same run. Prints the ratio at the end.
//   build/default/bin/ftp_bench
#include <tolvex/tessary.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "export_table.h"
#include "fixture_main.h"
#include "ftp_server.h"

namespace {

namespace fs = std::filesystem;
constexpr size_t kSize = 100u << 20;

#define FTP_BENCH_EXPORTS(X) X(SetConnectInfo) X(Connect) X(DisConnect) X(FileDownload) X(FileUpload) X(GetPercentage)
TOLVEX_EXPORT_TABLE(FtpExports, FTP_BENCH_EXPORTS);

struct Setup : tolvex_test::LoadedLibrary<FtpExports> {
  fs::path serverRoot, deviceRoot;
  std::unique_ptr<ftp_test::FtpServer> server;

  Setup() {
    serverRoot = ftp_test::MakeTempDir("ftp-bench-server");
    deviceRoot = ftp_test::MakeTempDir("ftp-bench-panel");
    setenv("ORLIK_ROOT", deviceRoot.c_str(), 1);
    ftp_test::WriteFile(serverRoot / "big.bin", ftp_test::Pattern(kSize));
    ftp_test::WriteFile(deviceRoot / "local.bin", ftp_test::Pattern(kSize, 2));
    server = ftp_test::FtpServer::Pyftpdlib(serverRoot.string());
    if (!server || !Load(TOLVEX_LIB_DIR "/libTessary.so")) return;
    SetConnectInfo(u"127.0.0.1", server->port(), u"panel", u"secret", 1);
    Connect();
  }
  ~Setup() {
    if (LoadedLibrary::ok()) DisConnect();
    Unload();
    server.reset();
    fs::remove_all(serverRoot);
    fs::remove_all(deviceRoot);
  }
  bool ok() const { return server && LoadedLibrary::ok(); }
  std::string Url(const std::string& name) const {
    return "ftp://panel:secret@127.0.0.1:" + std::to_string(server->port()) + "/" + name;
  }
  int32_t Wait() const {
    int32_t p;
    while ((p = GetPercentage()) != 100 && p != -1)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return p;
  }
};

Setup* setup = nullptr;
std::map<std::string, double> secondsPerRun;

// Times `move` (one transfer of the file, true when it succeeded) in every
// iteration; the mean time per transfer is kept under `name`.
template <class Move>
void TimeTransfers(benchmark::State& state, const std::string& name, Move move) {
  std::chrono::duration<double> total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!move()) state.SkipWithError((name + " failed").c_str());
    total += std::chrono::steady_clock::now() - start;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
  secondsPerRun[name] = total.count() / double(state.iterations());
}

void Tessary(benchmark::State& state, bool download) {
  TimeTransfers(state, download ? "download tessary" : "upload tessary", [download] {
    int32_t started = download ? setup->FileDownload(u"\\big.bin", u"\\down.bin")
                               : setup->FileUpload(u"\\local.bin", u"\\up.bin");
    return started && setup->Wait() == 100;
  });
}

void Curl(benchmark::State& state, bool download) {
  std::string cmd = download ? "curl -s -o '" + (setup->deviceRoot / "curl.bin").string() + "' '" +
                                   setup->Url("big.bin") + "'"
                             : "curl -s -T '" + (setup->deviceRoot / "local.bin").string() + "' '" +
                                   setup->Url("curl-up.bin") + "'";
  TimeTransfers(state, download ? "download curl" : "upload curl",
                [&] { return std::system(cmd.c_str()) == 0; });
}

}  // namespace

int main(int argc, char** argv) {
  for (bool download : {true, false}) {
    std::string way = download ? "Download" : "Upload";
    for (auto [tool, run] : {std::pair{"Tessary", &Tessary}, std::pair{"Curl", &Curl}})
      benchmark::RegisterBenchmark((tool + way).c_str(), run, download)
          ->Iterations(3)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  }
  return bench::RunWithFixture(argc, argv, setup, "ftp_bench: no pyftpdlib server (python3-pyftpdlib) or no libTessary.so", [] {
    for (const char* way : {"download", "upload"}) {
      auto t = secondsPerRun.find(std::string(way) + " tessary");
      auto c = secondsPerRun.find(std::string(way) + " curl");
      if (t != secondsPerRun.end() && c != secondsPerRun.end())
        std::printf("%s 100 MB: Tessary %.0f MB/s, curl %.0f MB/s, Tessary/curl throughput %.2f\n",
                    way, 100 / t->second, 100 / c->second, c->second / t->second);
    }
  });
}
