// FTP throughput on loopback: Tessary's download and upload of a 100 MB file
// against curl moving the same file to and from the same pyftpdlib server in
// the same run. Prints the ratio at the end.
//   build/default/bin/ftp_bench
#include <tolvex/tessary.h>

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "ftp_server.h"

namespace {

namespace fs = std::filesystem;
constexpr size_t kSize = 100u << 20;

struct Setup {
  fs::path serverRoot, deviceRoot;
  std::unique_ptr<ftp_test::FtpServer> server;
  void* tessary = nullptr;
  decltype(&::SetConnectInfo) SetConnectInfo = nullptr;
  decltype(&::Connect) Connect = nullptr;
  decltype(&::DisConnect) DisConnect = nullptr;
  decltype(&::FileDownload) FileDownload = nullptr;
  decltype(&::FileUpload) FileUpload = nullptr;
  decltype(&::GetPercentage) GetPercentage = nullptr;

  Setup() {
    serverRoot = ftp_test::MakeTempDir("ftp-bench-server");
    deviceRoot = ftp_test::MakeTempDir("ftp-bench-panel");
    setenv("ORLIK_ROOT", deviceRoot.c_str(), 1);
    ftp_test::WriteFile(serverRoot / "big.bin", ftp_test::Pattern(kSize));
    ftp_test::WriteFile(deviceRoot / "local.bin", ftp_test::Pattern(kSize, 2));
    server = ftp_test::FtpServer::Pyftpdlib(serverRoot.string());
    tessary = dlopen(TOLVEX_LIB_DIR "/libTessary.so", RTLD_NOW | RTLD_LOCAL);
    if (!server || !tessary) return;
    SetConnectInfo = reinterpret_cast<decltype(&::SetConnectInfo)>(dlsym(tessary, "SetConnectInfo"));
    Connect = reinterpret_cast<decltype(&::Connect)>(dlsym(tessary, "Connect"));
    DisConnect = reinterpret_cast<decltype(&::DisConnect)>(dlsym(tessary, "DisConnect"));
    FileDownload = reinterpret_cast<decltype(&::FileDownload)>(dlsym(tessary, "FileDownload"));
    FileUpload = reinterpret_cast<decltype(&::FileUpload)>(dlsym(tessary, "FileUpload"));
    GetPercentage = reinterpret_cast<decltype(&::GetPercentage)>(dlsym(tessary, "GetPercentage"));
    SetConnectInfo(u"127.0.0.1", server->port(), u"panel", u"secret", 1);
    Connect();
  }
  ~Setup() {
    if (tessary) {
      DisConnect();
      dlclose(tessary);
    }
    server.reset();
    fs::remove_all(serverRoot);
    fs::remove_all(deviceRoot);
  }
  bool ok() const { return server && tessary; }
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

void Record(benchmark::State& state, const char* name, std::chrono::duration<double> total) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
  secondsPerRun[name] = total.count() / double(state.iterations());
}

void TessaryDownload(benchmark::State& state) {
  std::chrono::duration<double> total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!setup->FileDownload(u"\\big.bin", u"\\down.bin") || setup->Wait() != 100)
      state.SkipWithError("download failed");
    total += std::chrono::steady_clock::now() - start;
  }
  Record(state, "download tessary", total);
}

void CurlDownload(benchmark::State& state) {
  std::string cmd = "curl -s -o '" + (setup->deviceRoot / "curl.bin").string() + "' '" +
                    setup->Url("big.bin") + "'";
  std::chrono::duration<double> total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    total += std::chrono::steady_clock::now() - start;
  }
  Record(state, "download curl", total);
}

void TessaryUpload(benchmark::State& state) {
  std::chrono::duration<double> total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!setup->FileUpload(u"\\local.bin", u"\\up.bin") || setup->Wait() != 100)
      state.SkipWithError("upload failed");
    total += std::chrono::steady_clock::now() - start;
  }
  Record(state, "upload tessary", total);
}

void CurlUpload(benchmark::State& state) {
  std::string cmd = "curl -s -T '" + (setup->deviceRoot / "local.bin").string() + "' '" +
                    setup->Url("curl-up.bin") + "'";
  std::chrono::duration<double> total{};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    total += std::chrono::steady_clock::now() - start;
  }
  Record(state, "upload curl", total);
}

BENCHMARK(TessaryDownload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CurlDownload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TessaryUpload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CurlUpload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Setup s;
  if (!s.ok()) {
    std::fprintf(stderr, "ftp_bench: no pyftpdlib server (python3-pyftpdlib) or no libTessary.so\n");
    return 1;
  }
  setup = &s;
  benchmark::RunSpecifiedBenchmarks();
  for (const char* way : {"download", "upload"}) {
    auto t = secondsPerRun.find(std::string(way) + " tessary");
    auto c = secondsPerRun.find(std::string(way) + " curl");
    if (t != secondsPerRun.end() && c != secondsPerRun.end())
      std::printf("%s 100 MB: Tessary %.0f MB/s, curl %.0f MB/s, Tessary/curl throughput %.2f\n",
                  way, 100 / t->second, 100 / c->second, c->second / t->second);
  }
  setup = nullptr;
  benchmark::Shutdown();
  return 0;
}
